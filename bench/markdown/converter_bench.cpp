// HTML to Markdown on generated pages of 1.8 MB and 166 KB shaped like real ones: a navigation
// bar, articles with long paragraphs full of links, nested lists, tables, code, scripts and
// styles. The goal: the 1.8 MB page in well under 20 ms. The parse alone is measured beside it.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>

#include "markdown/converter.hpp"
#include "markdown/html_parser.hpp"

namespace {

// Builds a deterministic page from a fixed-seed generator: the same seed always gives the same
// HTML. `build` appends whole articles while the page is below `size`, so the result passes `size`
// by up to one article plus the footer.
class PageBuilder {
 public:
  std::string build(std::size_t size) {
    page_ =
        "<!DOCTYPE html><html><head><title>Harvest News</title><style>body{margin:0}"
        ".nav a{color:#333}</style><script>window.dataLayer=[];</script></head><body>";
    nav();
    for (int article = 0; page_.size() < size; ++article) section(article);
    page_ +=
        "<footer><p>&copy; 2024 Harvest News &amp; Co. All rights reserved.</p></footer>"
        "</body></html>";
    return page_;
  }

 private:
  // Steps the generator with the comma operator, then returns bits 8 to 23 of the new seed, a
  // value from 0 to 65535.
  std::uint32_t next() { return seed_ = seed_ * 1103515245u + 12345u, (seed_ >> 8) & 0xFFFF; }

  // 40 sections with 4 topics each, which gives 200 nested links whose hrefs carry an `&amp;`
  // entity.
  void nav() {
    page_ += "<header><nav class=\"nav\"><ul>";
    for (int i = 0; i < 40; ++i) {
      page_ += "<li><a href=\"/section/" + std::to_string(i) + "\">Section " + std::to_string(i) +
               "</a><ul>";
      for (int j = 0; j < 4; ++j)
        page_ += "<li><a href=\"/section/" + std::to_string(i) + "/" + std::to_string(j) +
                 "?ref=nav&amp;lang=en\">Topic " + std::to_string(j) + "</a></li>";
      page_ += "</ul></li>";
    }
    page_ += "</ul></nav></header>\n";
  }

  void paragraph() {
    static const char* const kWords[] = {
        "harvest", "field",  "report",  "market", "price",    "season", "rice",   "growers",
        "weather", "export", "収穫",    "市場",   "価格",     "地域の", "農家",   "the",
        "and",     "of",     "quality", "supply", "schedule", "local",  "office", "contact"};
    page_ += "\n<p>\n  ";
    // Gives between 60 and 139 words, as 60 + (0..79).
    const int words = 60 + next() % 80;
    for (int w = 0; w < words; ++w) {
      // `r` picks the markup for the word: 0–5 gives a link (6%), 6–8 bold, 9–10 emphasis, 11
      // code, and anything else plain text. The word itself comes from a separate draw.
      const std::uint32_t r = next() % 100;
      const char* word = kWords[next() % (sizeof kWords / sizeof *kWords)];
      if (r < 6) {
        page_ += "<a href=\"https://example.org/news/" + std::to_string(next()) +
                 "\" title=\"Read more\">" + word + "</a>";
      } else if (r < 9) {
        page_ += std::string("<strong>") + word + "</strong>";
      } else if (r < 11) {
        page_ += std::string("<em>") + word + "&nbsp;</em>";
      } else if (r < 12) {
        page_ += std::string("<code>") + word + "_id</code>";
      } else {
        page_ += word;
      }
      // Reuses `r`: values 0, 13, 26 and so on up to 91 end the word with a comma and a line break
      // instead of a space.
      page_ += r % 13 == 0 ? ",\n  " : " ";
    }
    page_ += "(see *notes* &amp; [1]).</p>";
  }

  // Odd depths produce `<ol start="3">` and even depths `<ul>`. Each list has 3 to 6 items, and
  // each item nests a further list with a one-in-three chance. The `depth < 3` check caps nesting
  // at four levels.
  void list(int depth) {
    page_ += depth % 2 ? "<ol start=\"3\">" : "<ul>";
    const int items = 3 + next() % 4;
    for (int i = 0; i < items; ++i) {
      page_ += "<li>Item " + std::to_string(i) + " with <a href=\"/item/" + std::to_string(i) +
               "\">a link</a>";
      if (depth < 3 && next() % 3 == 0) list(depth + 1);
      page_ += "</li>";
    }
    page_ += depth % 2 ? "</ol>" : "</ul>";
  }

  void table() {
    page_ +=
        "<table class=\"prices\"><thead><tr><th>Product</th><th>Region</th><th>Price</th>"
        "<th>Change</th></tr></thead><tbody>";
    // Gives between 8 and 19 rows.
    const int rows = 8 + next() % 12;
    for (int r = 0; r < rows; ++r)
      page_ += "<tr><td>Rice grade " + std::to_string(r) + "</td><td>東北 | Tohoku</td><td>" +
               std::to_string(next()) + " yen</td><td><b>+" + std::to_string(next() % 9) +
               ".5%</b><br>weekly</td></tr>";
    page_ += "</tbody></table>";
  }

  void section(int article) {
    page_ += "<article><h2>Market report " + std::to_string(article) + "</h2>";
    for (int block = 0; block < 12; ++block) {
      // Of every 8 values, 0 to 4 choose one block kind each, while 5, 6 and 7 all choose a
      // paragraph. About 3 in 8 blocks are therefore prose.
      switch (next() % 8) {
        case 0:
          list(0);
          break;
        case 1:
          table();
          break;
        case 2:
          page_ += "<blockquote><p>A grower said the season was <i>long</i>.</p></blockquote>";
          break;
        case 3:
          page_ += "<pre><code>price = base * 1.08\nif price &gt; limit:\n    alert()</code></pre>";
          break;
        case 4:
          page_ += "<script>track(" + std::to_string(article) +
                   ");</script><div class=\"ad\"><img src=\"/ad.png\" alt=\"Ad\"></div>";
          break;
        default:
          paragraph();
          break;
      }
    }
    page_ +=
        "<h3>Contact</h3><p>Mail <a href=\"mailto:desk@example.org\">desk@example.org</a>"
        "<br>Tel 03-1234-5678</p><hr></article>\n";
  }

  std::string page_;
  // Every `PageBuilder` starts from this seed. The 166 KB page therefore holds the same first
  // articles as the 1.8 MB one; only its length and the point where the footer starts differ.
  std::uint32_t seed_ = 20240611;
};

// The page of about `size` bytes, built once.
const std::string& page(std::int64_t size) {
  // Caches one page per size. `try_emplace` inserts an empty string the first time only, and the
  // build then fills it in place. `std::map` never moves its nodes, so the returned references
  // stay valid across later calls.
  static std::map<std::int64_t, std::string> pages;
  auto [it, added] = pages.try_emplace(size);
  if (added) it->second = PageBuilder().build(static_cast<std::size_t>(size));
  return it->second;
}

void BM_Convert(benchmark::State& state) {
  const std::string& html = page(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(markdown::convert(html));
  // Throughput is counted in bytes of input HTML, so the two page sizes can be compared directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}

void BM_ParseOnly(benchmark::State& state) {
  const std::string& html = page(state.range(0));
  // Runs only the parser on the same cached page. The difference from `BM_Convert` is the
  // conversion's own cost.
  for (auto _ : state) benchmark::DoNotOptimize(markdown::html::parse(html));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}

BENCHMARK(BM_Convert)->Arg(1'800'000)->Arg(166'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseOnly)->Arg(1'800'000)->Arg(166'000)->Unit(benchmark::kMillisecond);

}  // namespace
