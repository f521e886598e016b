// The converter's Markdown is read back with cmark-gfm (CommonMark plus pipe tables) and its
// HTML compared with what the input means; layout choices are checked on the text itself.

#include "markdown/converter.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// cmark-gfm's HTML for `markdown`, without the line breaks it puts around tags.
std::string read_back(const std::string& markdown, bool compact = true) {
  // mkstemp replaces the XXXXXX with a unique name and creates the file. The descriptor is closed
  // at once because the file is written through an ofstream instead.
  char path[] = "/tmp/markdown_test_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  // The temporary ofstream is flushed and closed at the end of this statement, before cmark-gfm
  // reads the file.
  std::ofstream(path, std::ios::binary) << markdown;
  // --unsafe keeps raw HTML, such as the <!-- --> separators, in the output, and -e table turns on
  // pipe tables.
  const std::string command = std::string("cmark-gfm --unsafe -e table ") + path;
  FILE* pipe = popen(command.c_str(), "r");
  std::string html;
  char buffer[4096];
  // Reads the command's whole output, stopping when fread returns 0.
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) html.append(buffer, n);
  pclose(pipe);
  unlink(path);
  if (!compact) return html;
  std::string compacted;
  // Drops only newlines that follow a '>' or precede a '<', so newlines inside text and code
  // blocks survive. For example, "<p>a</p>\n<p>b</p>\n" compacts to "<p>a</p><p>b</p>".
  for (std::size_t i = 0; i < html.size(); ++i) {
    const bool next_to_tag =
        (i > 0 && html[i - 1] == '>') || (i + 1 < html.size() && html[i + 1] == '<');
    if (html[i] != '\n' || !next_to_tag) compacted += html[i];
  }
  return compacted;
}

// A zero exit status means the command ran; a missing binary makes the shell return non-zero.
bool have_cmark() { return std::system("cmark-gfm --version >/dev/null 2>&1") == 0; }

// name labels a failure and html is the converter's input. expected is cmark-gfm's compacted HTML
// in kReadBack, or the exact Markdown in kLayout.
struct Case {
  const char* name;
  const char* html;
  const char* expected;
};

// The expected HTML states what the Markdown must mean when read back. Empty headings and empty
// emphasis vanish, a <br> inside a heading becomes a space, and a trailing <br> in a paragraph is
// dropped. The <!-- --> between adjacent lists is raw HTML in the Markdown that keeps cmark-gfm
// from reading them as one list.
const Case kReadBack[] = {
    {"headings", "<h1>Title</h1><h3>C# and #</h3><h2></h2>", "<h1>Title</h1><h3>C# and #</h3>"},
    {"white space collapses", "<div>\n  a\n  b  </div><p> c <span> d</span>\t</p>",
     "<p>a b</p><p>c d</p>"},
    {"line breaks", "<p>a<br>b<br><br>c<br></p><p><br>d</p><h2>e<br>f</h2>",
     "<p>a<br />b<br /><br />c</p><p>d</p><h2>e f</h2>"},
    {"emphasis and strong", "<p><em>a</em> <i>b</i> <strong>c</strong> <b>d</b>e</p>",
     "<p><em>a</em> <em>b</em> <strong>c</strong> <strong>d</strong>e</p>"},
    {"blanks move outside markers",
     "<p><b>x&nbsp;</b>y <i> z </i>. <b>a\xE3\x80\x80</b>b <b>x<br></b>y</p>",
     "<p><strong>x</strong>\xC2\xA0y <em>z</em> . <strong>a</strong>\xE3\x80\x80"
     "b <strong>x</strong><br />y</p>"},
    {"emphasis next to punctuation",
     "<p>a<b>\"q\"</b>b <b>\xE3\x80\x8C\xE5\xBC\xB7\xE3\x80\x8D</b>\xE3\x81\xA7\xE3\x81\x99</p>",
     "<p>a<strong>&quot;q&quot;</strong>b <strong>\xE3\x80\x8C\xE5\xBC\xB7\xE3\x80\x8D</strong>"
     "\xE3\x81\xA7\xE3\x81\x99</p>"},
    {"nested and adjacent emphasis",
     "<p><em><strong>x</strong></em> <strong><em>y</em></strong> <b>a</b><i>b</i> <b></b></p>",
     "<p><em><strong>x</strong></em> <strong><em>y</em></strong> "
     "<strong>a</strong><em>b</em></p>"},
    {"links",
     "<p><a href=\"/x y\" title=\"T &quot;t&quot;\">link <b>b</b></a> "
     "<a href=\"https://e.com/a_(b)?q=1&amp;copy;\" title=\"&amp;lt;\">p</a> <a href=\"v\"></a> "
     "<a href=\"w\"> sp </a>. <a name=\"n\">plain</a></p>",
     "<p><a href=\"/x%20y\" title=\"T &quot;t&quot;\">link <strong>b</strong></a> "
     "<a href=\"https://e.com/a_(b)?q=1&amp;copy;\" title=\"&amp;lt;\">p</a> <a href=\"v\"></a> "
     "<a href=\"w\">sp</a> . plain</p>"},
    {"images",
     "<p><a href=\"u\"><img src=\"i.png\" alt=\"A [b]\" title=\"t\"></a><img alt=\"x\"></p>",
     "<p><a href=\"u\"><img src=\"i.png\" alt=\"A [b]\" title=\"t\" /></a></p>"},
    {"blocks inside a link flatten", "<a href=\"/p\"><h2>Title</h2><p>teaser</p></a>",
     "<p><a href=\"/p\">Title teaser</a></p>"},
    {"nested lists",
     "<ul><li>one<ul><li>two<ul><li>three</li></ul></li></ul></li><li>four</li></ul>",
     "<ul><li>one<ul><li>two<ul><li>three</li></ul></li></ul></li><li>four</li></ul>"},
    {"ordered lists keep their start",
     "<ol start=\"9\"><li>nine</li><li>ten<ul><li>sub</li></ul></li></ol><ol "
     "start=\"0\"><li>z</li></ol>",
     "<ol start=\"9\"><li>nine</li><li>ten<ul><li>sub</li></ul></li></ol><!-- -->"
     "<ol start=\"0\"><li>z</li></ol>"},
    {"nested list starting past 1", "<ul><li>a<ol start=\"3\"><li>c</li></ol></li></ul>",
     "<ul><li><p>a</p><ol start=\"3\"><li>c</li></ol></li></ul>"},
    {"empty first item of a nested list",
     "<ul><li>a<ol><li></li><li>b</li></ol></li></ul><ul><li>c<ul><li></li></ul></li></ul>",
     "<ul><li><p>a</p><ol><li></li><li>b</li></ol></li></ul><!-- "
     "--><ul><li><p>c</p><ul><li></li></ul></li></ul>"},
    {"paragraphs in items", "<ul><li><p>p1</p><p>p2</p></li><li>b</li></ul>",
     "<ul><li><p>p1</p><p>p2</p></li><li><p>b</p></li></ul>"},
    {"adjacent lists stay apart", "<ul><li>a</li></ul><ul><li>b</li></ul><ol><li>c</li></ol>",
     "<ul><li>a</li></ul><!-- --><ul><li>b</li></ul><ol><li>c</li></ol>"},
    {"blocks in items",
     "<ul><li><blockquote>q</blockquote></li><li><pre>x</pre></li><li></li><li><h3>h</h3></li>"
     "<li><hr></li></ul>",
     "<ul><li><blockquote><p>q</p></blockquote></li><li><pre><code>x</code></pre></li><li></li>"
     "<li><h3>h</h3></li><li><hr /></li></ul>"},
    {"block quotes", "<blockquote><p>q1</p><blockquote>q2</blockquote></blockquote><p>out</p>",
     "<blockquote><p>q1</p><blockquote><p>q2</p></blockquote></blockquote><p>out</p>"},
    {"code spans", "<p><code>a`b</code> <code>`x`</code> <code> y </code> <kbd>*k*</kbd></p>",
     "<p><code>a`b</code> <code>`x`</code> <code>y</code> <code>*k*</code></p>"},
    {"fenced code", "<pre><code>*raw* [x]\n```\n\n  indented\n</code></pre>",
     "<pre><code>*raw* [x]\n```\n\n  indented</code></pre>"},
    {"markdown characters escaped",
     "<p>1. one</p><p>2) two</p><p>- dash</p><p>+ plus</p><p># hash</p><p>&gt; gt</p><p>===</p>"
     "<p>~~~</p><p>a_b _c_ *d* [e](f) `g` &lt;h&gt; &amp;amp; \\ 5 * 3</p><p>x<br>---</p>",
     "<p>1. one</p><p>2) two</p><p>- dash</p><p>+ plus</p><p># hash</p><p>&gt; gt</p><p>===</p>"
     "<p>~~~</p><p>a_b _c_ *d* [e](f) `g` &lt;h&gt; &amp;amp; \\ 5 * 3</p><p>x<br />---</p>"},
    {"scripts, styles, templates and comments dropped",
     "<p>a<script>x</script><style>y</style><!-- c --><template>t</template>b</p>", "<p>ab</p>"},
    {"table with header",
     "<table><thead><tr><th>H1</th><th>H2</th></tr></thead><tbody><tr><td colspan=\"2\">wide</td>"
     "</tr><tr><td>a|b<br>c</td><td><code>x|y</code></td></tr></tbody></table>",
     "<table><thead><tr><th>H1</th><th>H2</th></tr></thead><tbody><tr><td>wide</td><td></td></tr>"
     "<tr><td>a|b c</td><td><code>x|y</code></td></tr></tbody></table>"},
    {"table without header", "<table><tr><td>a</td><td>b</td></tr><tr><td>1</td></tr></table>",
     "<table><thead><tr><th></th><th></th></tr></thead><tbody><tr><td>a</td><td>b</td></tr>"
     "<tr><td>1</td><td></td></tr></tbody></table>"},
    {"horizontal rule", "<p>a</p><hr><p>b</p>", "<p>a</p><hr /><p>b</p>"},
};

TEST(Converter, ReadsBackToTheSameStructure) {
  // The test is skipped rather than failed where cmark-gfm is absent, since read_back depends on
  // it.
  if (!have_cmark()) GTEST_SKIP() << "cmark-gfm is not installed";
  for (const Case& c : kReadBack) {
    const std::string markdown = markdown::convert(c.html);
    EXPECT_EQ(read_back(markdown), c.expected) << c.name << "\nMarkdown:\n" << markdown;
  }
}

// A page of the kind the crawl meets: its Markdown, read back and converted again, is unchanged.
TEST(Converter, PageSurvivesTheRoundTrip) {
  if (!have_cmark()) GTEST_SKIP() << "cmark-gfm is not installed";
  // MARKDOWN_FIXTURES must expand to a string literal, since it is pasted onto "/page.html".
  std::ifstream file(MARKDOWN_FIXTURES "/page.html", std::ios::binary);
  const std::string html{std::istreambuf_iterator<char>(file), {}};
  const std::string markdown = markdown::convert(html);
  // Requires that this table row made it into the Markdown before the round trip is checked.
  ASSERT_NE(markdown.find("| \xE3\x82\xB3\xE3\x82\xB7\xE3\x83\x92\xE3\x82\xAB\xE3\x83\xAA |"),
            std::string::npos)
      << markdown;
  // read_back is called uncompacted here, so the converter sees cmark-gfm's HTML exactly as
  // printed. Converting that HTML must give back the same Markdown.
  EXPECT_EQ(markdown::convert(read_back(markdown, false)), markdown);
}

// These cases are compared as exact text. For example, "10. " is four characters wide, so the
// paragraph under item ten is indented four spaces. A table without a header gets an empty header
// row as wide as its widest row. The code fence is one backtick longer than the longest run inside
// the code.
const Case kLayout[] = {
    {"bullets cycle by depth",
     "<ul><li>a<ul><li>b<ul><li>c<ul><li>d</li></ul></li></ul></li></ul></li></ul>",
     "* a\n  + b\n    - c\n      * d\n"},
    {"item content indented by the marker's width",
     "<ol start=\"9\"><li>nine</li><li>ten<p>more</p></li></ol>", "9. nine\n10. ten\n\n    more\n"},
    {"table rows padded", "<table><tr><td>a</td></tr><tr><td>b</td><td>c</td></tr></table>",
     "|  |  |\n| --- | --- |\n| a |  |\n| b | c |\n"},
    {"one blank line between blocks", "<div><p>a</p><div></div><p>&nbsp;</p>\n\n<p>b</p></div>",
     "a\n\nb\n"},
    {"fence longer than any run", "<pre>a ```` b</pre>", "`````\na ```` b\n`````\n"},
    {"quote lines", "<blockquote><p>a</p><p>b</p></blockquote>", "> a\n>\n> b\n"},
    {"hard break", "<p>a<br>b</p>", "a\\\nb\n"},
    {"nothing escaped in code", "<p><code>*a*_b_[c]</code></p>", "`*a*_b_[c]`\n"},
    {"word-inner underscores kept", "<p>snake_case_name</p>", "snake_case_name\n"},
    {"bytes 0xA0 inside characters are no blanks",
     "<p><em>\xEB\xAA\xA8\xEB\x93\xA0</em> <em>\xE3\xA0\x80</em>\xE3\x83\xA0</p>",
     "*\xEB\xAA\xA8\xEB\x93\xA0* *\xE3\xA0\x80*\xE3\x83\xA0\n"},
    {"ill-formed UTF-8 replaced, a cut-short sequence by one U+FFFD",
     "<p>a\xA9"
     "b\xE3\x81</p>",
     "a\xEF\xBF\xBD"
     "b\xEF\xBF\xBD\n"},
    {"empty input", "", ""},
};

TEST(Converter, Layout) {
  // This test runs without cmark-gfm, since only the converter's own text is compared.
  for (const Case& c : kLayout) EXPECT_EQ(markdown::convert(c.html), c.expected) << c.name;
}

TEST(Converter, BulletOption) {
  // A one-character bullets string makes every nesting level use the same marker.
  EXPECT_EQ(markdown::convert("<ul><li>a<ul><li>b</li></ul></li></ul>", {.bullets = "-"}),
            "- a\n  - b\n");
  // Each of these is rejected with invalid_argument: an empty string, a letter, and a marker
  // followed by a letter.
  for (const char* bad : {"", "x", "-o"})
    EXPECT_THROW(markdown::convert("<p>a</p>", {.bullets = bad}), std::invalid_argument) << bad;
}

TEST(Converter, DeepNestingDoesNotExhaustTheStack) {
  // No tag is ever closed, and the nesting goes over 5000 levels: 3000 divs, 200 list levels and
  // 2000 bold tags. The test only requires that the text comes out, so the converter must not fail
  // at this depth.
  std::string html;
  for (int i = 0; i < 3000; ++i) html += "<div>";
  for (int i = 0; i < 200; ++i) html += "<ul><li>x";
  for (int i = 0; i < 2000; ++i) html += "<b>";
  html += "deep";
  const std::string markdown = markdown::convert(html);
  EXPECT_NE(markdown.find("deep"), std::string::npos);
}

TEST(Converter, ConcurrentCallsAgree) {
  std::string html;
  for (int i = 0; i < 200; ++i)
    html += "<h2>S" + std::to_string(i) +
            "</h2><p>t <b>b</b> <a href=\"/x\">l</a></p><ul><li>i</li></ul>";
  // The single-threaded result is the reference. Four threads then convert the same input at once,
  // and each result must match it.
  const std::string expected = markdown::convert(html);
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  for (std::string& result : results)
    threads.emplace_back([&html, &result] { result = markdown::convert(html); });
  for (std::thread& t : threads) t.join();
  for (const std::string& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
