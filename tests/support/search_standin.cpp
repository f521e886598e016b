#include "support/search_standin.hpp"

#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "support/program_run.hpp"

namespace testsupport {
namespace {

using Link = std::pair<std::string, std::optional<std::string>>;  // href ("" for none), aria-label

// Decodes %XX pairs and turns '+' into a space, as form queries encode them: "a%20b+c" becomes "a
// b c". A '%' with fewer than two characters after it is kept as it is.
std::string percent_decoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += text[i] == '+' ? ' ' : text[i];
    }
  }
  return out;
}

// The value of `name` in the request target's query, "" when absent.
std::string query_value(const std::string& target, const std::string& name) {
  // Splits the query at '&' and decodes the first pair that starts with name and '='. For
  // "/search?q=full&start=10", "start" gives "10". An absent name and an empty value both give "".
  auto question = target.find('?');
  if (question == std::string::npos) return "";
  std::string query = target.substr(question + 1);
  std::size_t at = 0;
  while (at <= query.size()) {
    std::size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    std::string pair = query.substr(at, end - at);
    if (pair.rfind(name + "=", 0) == 0) return percent_decoded(pair.substr(name.size() + 1));
    at = end + 1;
  }
  return "";
}

// An empty title leaves out the title element, so a page with no title can be tested.
std::string document(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\">" +
         (title.empty() ? std::string() : "<title>" + title + "</title>") + "</head><body>" + body +
         "</body></html>";
}

std::string consent_control(SearchStandIn::Consent consent) {
  // All controls carry data-accept so the page script hooks every variant alike; none yields no
  // control and no dialog.
  switch (consent) {
    case SearchStandIn::Consent::agree_all:
      return "<button data-accept>すべて同意する</button>";
    case SearchStandIn::Consent::id_button:
      return "<button id=\"L2AGLb\" data-accept>同意</button>";
    case SearchStandIn::Consent::dialog_text:
      return "<div data-accept>Alle akzeptieren</div>";
    case SearchStandIn::Consent::none:
      return "";
  }
  return "";
}

// When there is a dialog the box starts hidden; clicking any accept control removes the dialog and
// shows the box. Enter in the box loads /search with its text percent-encoded as q.
std::string top_page(const SearchStandIn::Options& options) {
  bool dialog = options.consent != SearchStandIn::Consent::none;
  std::string body;
  if (dialog)
    body += "<div role=\"dialog\" id=\"consent\">" + consent_control(options.consent) + "</div>";
  if (options.search_box) {
    body += std::string("<textarea name=\"q\" id=\"q\" role=\"combobox\" aria-label=\"検索\"") +
            (dialog ? " style=\"display:none\"" : "") + "></textarea>";
  }
  body += R"(<script>
const box = document.getElementById('q');
for (const control of document.querySelectorAll('[data-accept]')) {
  control.addEventListener('click', () => {
    document.getElementById('consent').remove();
    if (box) box.style.display = 'block';
  });
}
if (box) box.addEventListener('keydown', (event) => {
  if (event.key !== 'Enter') return;
  event.preventDefault();
  location.href = '/search?q=' + encodeURIComponent(box.value);
});
</script>)";
  return document("Search", body);
}

// Either attribute may be missing; the link text is the label, or "source" when there is none.
std::string ai_link(const Link& link) {
  std::string html = "<a class=\"KEVENd\"";
  if (!link.first.empty()) html += " href=\"" + link.first + "\"";
  if (link.second) html += " aria-label=\"" + *link.second + "\"";
  return html + ">" + link.second.value_or("source") + "</a> ";
}

// Writes the links as a JavaScript array literal for the page script, null standing for a missing
// label; values go between single quotes as they are, so they must hold no quote.
std::string links_json(const std::vector<Link>& links) {
  std::string json = "[";
  for (const auto& [href, label] : links) {
    if (json.size() > 1) json += ",";
    json += "['" + href + "'," + (label ? "'" + *label + "'" : "null") + "]";
  }
  return json + "]";
}

// An AI overview with `shown` links, and the more and show-all controls that
// add `more` and `all` links, each once.
std::string ai_overview(const std::vector<Link>& shown, const std::vector<Link>& more,
                        const std::vector<Link>& all) {
  std::string html = "<div id=\"ai\">";
  for (const auto& link : shown) html += ai_link(link);
  html += "</div>";
  // With no more links the controls and script are left out, whatever all holds.
  if (more.empty()) return html;
  // Each control adds its links only on its first click; the added flag ignores later clicks.
  html += R"(<div><span class="lACQkd" role="button" id="more">もっと見る</span></div>
<div class="niO4u VDgVie SlP8xc" role="button" id="all">すべて表示</div>
<script>
function addLinks(control, links) {
  let added = false;
  control.addEventListener('click', () => {
    if (added) return;
    added = true;
    for (const [href, label] of links) {
      const a = document.createElement('a');
      a.className = 'KEVENd';
      if (href) a.setAttribute('href', href);
      if (label !== null) a.setAttribute('aria-label', label);
      a.textContent = label || 'source';
      document.getElementById('ai').append(a, ' ');
    }
  });
}
addLinks(document.getElementById('more'), )" +
          links_json(more) + R"();
addLinks(document.getElementById('all'), )" +
          links_json(all) + R"();
</script>)";
  return html;
}

// An organic result; no heading when `heading` is empty.
std::string organic(const std::string& href, const std::string& heading) {
  return "<div class=\"g\"><a jsname=\"UWckNb\" href=\"" + href + "\">" +
         (heading.empty() ? std::string("<span>no heading</span>") : "<h3>" + heading + "</h3>") +
         "</a></div>";
}

std::string next_link(const std::string& query) {
  // The query goes into the href as it is; the browser reads &amp; as '&', giving
  // /search?q=<query>&start=10, which result_page treats as the second page.
  return "<a href=\"/search?q=" + query + "&amp;start=10\">次へ</a>";
}

// Queries "full", "plain", "small" and "organic" have fixed pages, and any other gets a no-results
// message. The first "full" page holds the edge cases: a link with no label, one with no href,
// relative hrefs, the slow page, the refused port, a repeat of site a, and an organic result
// without a heading. Its second page repeats site b.
std::string result_page(const std::string& origin, const std::string& refused,
                        const std::string& query, bool second_page) {
  auto site = [&](const char* letter) { return origin + "/site/" + letter; };
  std::string body;
  if (query == "full" && !second_page) {
    body = ai_overview(
        {{site("a"), "A社"}, {site("b"), std::nullopt}, {"", "空"}, {"/site/rel", "相対"}},
        {{site("c"), "C社"},
         {origin + "/slow", "遅い"},
         {refused, "拒否"},
         {site("a"), std::nullopt},
         {site("d"), "D社"}},
        {{site("e"), "E社"}, {site("f"), "F社"}, {site("g"), "G社"}, {site("h"), "H社"}});
    body += organic(site("a"), "Result A") + organic(site("i"), "") +
            organic("/relative/organic", "Relative") + organic(site("j"), "Result J");
    body += next_link(query);
  } else if (query == "full") {
    body = organic(site("k"), "Result K") + organic(site("b"), "Result B2");
  } else if (query == "plain" && !second_page) {
    body = ai_overview({{site("a"), "A社"}, {site("b"), "B社"}},
                       {{site("c"), "C社"}, {site("d"), "D社"}, {site("e"), "E社"}},
                       {{site("f"), "F社"}, {site("g"), "G社"}, {site("h"), "H社"}});
    body += organic(site("i"), "Result I") + organic(site("j"), "Result J") +
            organic(site("k"), "Result K") + organic(site("a"), "Result A") + next_link(query);
  } else if (query == "plain") {
    body = organic(site("b"), "Result B") + organic(site("c"), "Result C") +
           organic(site("d"), "Result D");
  } else if (query == "small") {
    body = ai_overview({{site("a"), "A社"}}, {}, {}) + organic(site("c"), "Result C") +
           next_link(query);
  } else if (query == "organic") {
    body = organic(site("d"), "Result D") + organic(site("e"), "Result E");
  } else {
    body = "<p>一致する情報は見つかりませんでした。</p>";
  }
  return document(query + " - Search", "<div id=\"search\">" + body + "</div>");
}

}  // namespace

SearchStandIn::SearchStandIn(Options options)
    : refused_url_("http://127.0.0.1:" + std::to_string(free_port()) + "/") {
  server_.route("/", FixtureResponse{200, "text/html; charset=utf-8", top_page(options), {}});
  std::string origin = server_.origin();
  std::string refused = refused_url_;
  server_.route("/search", [origin, refused](const FixtureRequest& request) {
    std::string query = query_value(request.target, "q");
    // Any non-empty start value marks the second page.
    bool second_page = !query_value(request.target, "start").empty();
    return FixtureResponse{
        200, "text/html; charset=utf-8", result_page(origin, refused, query, second_page), {}};
  });
  // Site j has an empty title, so its page has no title element, and sites a and c share contact
  // text.
  const struct {
    const char* letter;
    const char* title;
    const char* text;
  } sites[] = {
      {"a", "Alpha", "Alpha Corp. Mail info@alpha.co.jp Tel 03-1234-5678"},
      {"b", "Beta", "Beta Inc. Mail sales@beta.co.jp"},
      {"c", "Gamma", "Gamma Ltd. Tel 03-9876-5432, Mail info@alpha.co.jp"},
      {"d", "Delta", "Delta"},
      {"e", "Epsilon", "Epsilon"},
      {"f", "Zeta", "Zeta"},
      {"g", "Eta", "Eta"},
      {"h", "Theta", "Theta"},
      {"i", "Iota", "Iota"},
      {"j", "", "Site J"},
      {"k", "Kappa", "Kappa"},
  };
  for (const auto& site : sites) {
    server_.route(std::string("/site/") + site.letter,
                  FixtureResponse{200,
                                  "text/html; charset=utf-8",
                                  document(site.title, std::string("<p>") + site.text + "</p>"),
                                  {}});
  }
  // kNever as the delay holds this answer past any test, so a fetch of /slow must time out or be
  // abandoned.
  server_.route("/slow",
                FixtureResponse{
                    200, "text/html; charset=utf-8", document("Slow", "<p>late</p>"), {}, kNever});
}

}  // namespace testsupport
