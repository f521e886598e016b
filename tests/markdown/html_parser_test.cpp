// The HTML parser on messy input: the tree is written back as tags (no attributes) and text,
// and compared with what a browser builds, or with the documented simplification.

#include "markdown/html_parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using markdown::html::Document;
using markdown::html::NodeId;
using markdown::html::NodeKind;
using markdown::html::parse;
using markdown::html::Tag;

void write(const Document& doc, NodeId node, std::string& out) {
  if (doc.kind(node) == NodeKind::text) {
    out += doc.text(node);
    return;
  }
  const std::string name(
      doc.tag(node) == Tag::unknown ? "?" : markdown::html::tag_info(doc.tag(node)).name);
  out += '<' + name + '>';
  for (NodeId child = doc.first_child(node); child; child = doc.next_sibling(child))
    write(doc, child, out);
  out += "</" + name + '>';
}

NodeId child_with_tag(const Document& doc, NodeId parent, Tag tag) {
  for (NodeId child = doc.first_child(parent); child; child = doc.next_sibling(child))
    if (doc.kind(child) == NodeKind::element && doc.tag(child) == tag) return child;
  return Document::kRoot;
}

NodeId html_part(const Document& doc, Tag part) {
  return child_with_tag(doc, child_with_tag(doc, Document::kRoot, Tag::html), part);
}

// The content of body (or head) as tags and text.
std::string content(const Document& doc, Tag part = Tag::body) {
  std::string out;
  const NodeId body = html_part(doc, part);
  for (NodeId child = doc.first_child(body); child; child = doc.next_sibling(child))
    write(doc, child, out);
  return out;
}

struct Case {
  const char* name;
  std::string html;
  std::string expected;
};

const Case kTrees[] = {
    {"p closed by a block", "<p>a<div>b</div><p>c<ul><li>d</ul>",
     "<p>a</p><div>b</div><p>c</p><ul><li>d</li></ul>"},
    {"list items close each other", "<ul><li>a<li>b<ul><li>c<li>d</ul><li>e</ul>",
     "<ul><li>a</li><li>b<ul><li>c</li><li>d</li></ul></li><li>e</li></ul>"},
    {"an li inside a div inside an li", "<ul><li>a<div><li>b</div></ul>",
     "<ul><li>a<div></div></li><li>b</li></ul>"},
    {"dt and dd", "<dl><dt>a<dd>b<dt>c<dd>d</dl>",
     "<dl><dt>a</dt><dd>b</dd><dt>c</dt><dd>d</dd></dl>"},
    {"options", "<select><option>a<option>b<optgroup><option>c</select>x",
     "<select><option>a</option><option>b</option><optgroup><option>c</option></optgroup>"
     "</select>x"},
    {"ruby", "<ruby>a<rb>b<rt>c<rp>(</ruby>", "<ruby>a<rb>b</rb><rt>c</rt><rp>(</rp></ruby>"},
    {"table parts implied and closed", "<table><td>a<td>b<tr><th>c<tbody><tr><td>d</table>",
     "<table><tr><td>a</td><td>b</td></tr><tr><th>c</th></tr><tbody><tr><td>d</td></tr>"
     "</tbody></table>"},
    {"misplaced table content moves before it",
     "<table><tr><td>a</td></tr>x<b>y</b> <tr><td>b</table>",
     "x<b>y</b><table><tr><td>a</td></tr> <tr><td>b</td></tr></table>"},
    {"tables in cells", "<table><tr><td><table><tr><td>in</table>out</table>",
     "<table><tr><td><table><tr><td>in</td></tr></table>out</td></tr></table>"},
    {"a table inside a table's rows closes it", "<table><tr><table><tr><td>b</table>",
     "<table><tr></tr></table><table><tr><td>b</td></tr></table>"},
    {"table parts outside a table are ignored", "<tr><td>a</td></tr>", "a"},
    {"formatting reopens after a block end", "<p><b>a</p><p>b</p>",
     "<p><b>a</b></p><p><b>b</b></p>"},
    {"misnested formatting", "<b><i>a</b>b</i>c", "<b><i>a</i></b><i>b</i>c"},
    // Simplified: browsers would move the div after the b and repeat the b inside it.
    {"blocks inside misnested formatting stay open", "<b>a<div>b</b>c</div>d",
     "<b>a<div>bc</div></b>d"},
    {"a link inside a block inside a link", "<a name=x>a<div><h3><a>b</a>c</h3>d</div>",
     "<a>a<div><h3><a>b</a>c</h3>d</div></a>"},
    {"formatting stays inside a cell", "<table><tr><td><b>a</td><td>b</table>c",
     "<table><tr><td><b>a</b></td><td>b</td></tr></table>c"},
    {"a link inside a link", "<a>x<a>y</a>z", "<a>x</a><a>y</a>z"},
    {"stray end tags", "a</span></div></table></b>b<div>c</span>d</div>", "ab<div>cd</div>"},
    {"form end tag ends the form alone", "<form><div>a</form>b</div><form>c",
     "<form><div>ab</div></form><form>c</form>"},
    {"forms do not nest", "<form>a<form>b</form>c", "<form>ab</form>c"},
    {"a form in a table holds nothing", "<table><form><tr><td>a</table>",
     "<table><form></form><tr><td>a</td></tr></table>"},
    {"end p alone", "a</p>b", "a<p></p>b"},
    {"end br", "a</br>b", "a<br></br>b"},
    {"void elements", "<p>a<br>b<img>c<hr>d<input>e<wbr>f",
     "<p>a<br></br>b<img></img>c</p><hr></hr>d<input></input>e<wbr></wbr>f"},
    {"image is img", "<image>", "<img></img>"},
    {"self-closing syntax only counts on void elements", "<div/>a<br/>b</div>c",
     "<div>a<br></br>b</div>c"},
    {"headings", "<h1>a<h2>b</h1>c<h3>d</h4>e", "<h1>a</h1><h2>b</h2>c<h3>d</h3>e"},
    {"unclosed elements end with the input", "<div><p><b><a>x",
     "<div><p><b><a>x</a></b></p></div>"},
    {"tag names in any case", "<DiV>a</dIV><P>b", "<div>a</div><p>b</p>"},
    {"unknown elements", "<x-card><p>a</x-card>b</p></x-card2>", "<?><p>ab</p></?>"},
    {"newline after pre", "<pre>\nx\n</pre><pre>\r\ny</pre><listing>\n\nz</listing>",
     "<pre>x\n</pre><pre>y</pre><listing>\nz</listing>"},
    {"comments", "a<!-- x -->b<!-->c<!--->d<!-- x --!>e<!-- <p> -- >f-->g<!-- open", "abcdeg"},
    {"bogus comments and doctypes", "a<?php x ?>b<![CDATA[x]]>c<!DOCTYPE html>d</ x>e</>f",
     "abcdef"},
    {"a < that starts no tag", "a < b <3 c<=d <", "a < b <3 c<=d <"},
    {"tag cut off by the end", "<p>a<div class=\"x", "<p>a</p>"},
    {"character references",
     "&amp; &lt &notit; &#x41;&#65 &#0; &#x80; &#xD800; &#1114112; &bogus; & &#; &#x;",
     "& < \xC2\xACit; AA \xEF\xBF\xBD \xE2\x82\xAC \xEF\xBF\xBD \xEF\xBF\xBD &bogus; & &#; &#x;"},
    {"longest reference name", "&ContourIntegral;&nGt;&AMPx",
     "\xE2\x88\xAE\xE2\x89\xAB\xE2\x83\x92&x"},
    {"line ends and NUL", std::string("a\r\nb\rc\0d", 8), "a\nb\ncd"},
    {"raw text", "<body><script>if (a<b) x='</div>'</script><style>p{}&amp;</style>x",
     "<script>if (a<b) x='</div>'</script><style>p{}&amp;</style>x"},
    {"script comments hide a nested end tag",
     "<body><script><!--<script>a</script>b--></script>c<script><!--></script>d",
     "<script><!--<script>a</script>b--></script>c<script><!--></script>d"},
    {"rcdata decodes references", "<textarea>\n&lt;b&gt;</b></textarea><title>&amp;</title>",
     "<textarea><b></b></textarea><title>&</title>"},
    {"raw text elements", "<xmp><b>x</b></xmp><iframe><p>y</iframe><noscript><p>z</noscript>",
     "<xmp><b>x</b></xmp><iframe><p>y</iframe><noscript><p>z</noscript>"},
    {"raw text end tag in any case, to the end otherwise", "<body><STYLE>a</Style >b<style>c</styl",
     "<style>a</style>b<style>c</styl</style>"},
    {"plaintext", "<p>a<plaintext><b>b</plaintext>",
     "<p>a</p><plaintext><b>b</plaintext></plaintext>"},
    {"svg and math", "<svg><path/><g></svg>a<math><mi>x</mi></math>",
     "<svg><?></?><?></?></svg>a<math><?>x</?></math>"},
    {"html ends svg", "<svg><g><p>a", "<svg><?></?></svg><p>a</p>"},
    {"self-closed svg", "<svg/><p>a", "<svg></svg><p>a</p>"},
    {"template kept as an element", "<body><template><p>t</p></template>x",
     "<template><p>t</p></template>x"},
    {"body and html tags inside", "a<body><html>b</body>c</html>d", "abcd"},
};

TEST(HtmlParser, BuildsTheTreeBrowsersBuild) {
  for (const Case& c : kTrees) EXPECT_EQ(content(parse(c.html)), c.expected) << c.name;
}

TEST(HtmlParser, HeadAndBodyImplied) {
  const Case cases[] = {
      {"empty", "", ""},
      {"text only", "x", ""},
      {"head elements before the body",
       "<!DOCTYPE html>\n<html lang=en><head><meta charset=utf-8><title>T</title>\n"
       "<link rel=x></head>\n<script>s</script><body><p>x</p></body></html>",
       "<meta></meta><title>T</title><link></link><script>s</script>"},
      {"head without tags", "<title>T</title><style>s</style>x<title>U</title>",
       "<title>T</title><style>s</style>"},
  };
  for (const Case& c : cases) {
    const Document doc = parse(c.html);
    ASSERT_NE(html_part(doc, Tag::body), Document::kRoot) << c.name;
    EXPECT_EQ(content(doc, Tag::head), c.expected) << c.name;
  }
  EXPECT_EQ(content(parse("<title>T</title>x<title>U</title>")), "x<title>U</title>");
}

TEST(HtmlParser, Attributes) {
  const Document doc = parse(
      "<a HREF=/x?a=1&amp;b=2&copy=3 title='q \"r\" &copy 2024' href=dup data-x "
      "class = c id=\"&#x41;\r\n\" = alt=>x</a><img src=\"a b\"alt='i'/>");
  const NodeId a = doc.first_child(html_part(doc, Tag::body));
  EXPECT_EQ(doc.attribute(a, "href"), "/x?a=1&b=2&copy=3");  // the first one counts
  EXPECT_EQ(doc.attribute(a, "title"), "q \"r\" \xC2\xA9 2024");
  EXPECT_EQ(doc.attribute(a, "data-x"), "");
  EXPECT_EQ(doc.attribute(a, "class"), "c");
  EXPECT_EQ(doc.attribute(a, "id"), "A\n");
  EXPECT_EQ(doc.attribute(a, "alt"), "");
  EXPECT_EQ(doc.attribute(a, "lang"), std::nullopt);
  const NodeId img = doc.next_sibling(a);
  EXPECT_EQ(doc.attribute(img, "src"), "a b");
  EXPECT_EQ(doc.attribute(img, "alt"), "i");
}

TEST(HtmlParser, AdjacentTextIsOneNode) {
  const Document doc = parse("<p>a&amp;b</span>c\r\nd</x>e<!-- c -->f</p>");
  const NodeId p = doc.first_child(html_part(doc, Tag::body));
  const NodeId first = doc.first_child(p);
  EXPECT_EQ(doc.text(first), "a&bc\nde");
  EXPECT_EQ(doc.text(doc.next_sibling(first)), "f");  // a comment parts text as in browsers
}

TEST(HtmlParser, DeepNestingIsFlattened) {
  for (const std::string open : {"<div>", "<b>", "<ul><li>", "<table><tr><td>", "<svg>"}) {
    std::string html;
    for (int i = 0; i < 20000; ++i) html += open;
    html += "deep";
    const Document doc = parse(html);
    std::size_t depth = 0;
    NodeId node = Document::kRoot;
    while (doc.first_child(node)) {
      node = doc.first_child(node);
      while (doc.next_sibling(node)) node = doc.next_sibling(node);
      ++depth;
    }
    EXPECT_EQ(doc.text(node), "deep") << open;
    EXPECT_LE(depth, 520u) << open;
  }
}

}  // namespace
