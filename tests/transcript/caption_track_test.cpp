/*
 * Checks unescape_html on named and numeric character references, and parse_caption_track on
 * turning a caption XML body into timed entries, including the bodies it rejects.
 */
#include "transcript/caption_track.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transcript/errors.hpp"

namespace {

// Invalid code points (zero, a surrogate, above U+10FFFF) become U+FFFD, a numeric reference
// without a semicolon still decodes, unknown or empty references stay as written, and one pass
// only: "&amp;amp;" gives "&amp;".
TEST(UnescapeHtml, References) {
  struct Case {
    std::string in, out;
  };
  for (const Case& c : std::vector<Case>{
           {"plain", "plain"},
           {"a &amp; b", "a & b"},
           {"&lt;&gt;&quot;&apos;", "<>\"'"},
           {"&#39;&#x27;&#X41;", "''A"},
           {"&#233;t&#xe9;", "été"},
           {"&#128512;", "😀"},
           {"&#39 no semicolon", "' no semicolon"},
           {"&#0;&#xD800;&#x110000;", "\uFFFD\uFFFD\uFFFD"},
           {"&nbsp;&hellip;", "\u00a0\u2026"},
           {"&unknown; & &; &#; &#x;", "&unknown; & &; &#; &#x;"},
           {"&amp;amp;", "&amp;"},
       }) {
    EXPECT_EQ(transcript::unescape_html(c.in), c.out) << c.in;
  }
}

// Text is escaped once more than XML needs: "&amp;amp;" reads as "&amp;" and unescapes to "&". The
// <b> child's text is lost, the empty entry at 3 is dropped (so two entries remain), and escaped
// font tags are stripped while "5 < 6" stays.
TEST(CaptionTrack, EntriesWithTimes) {
  auto entries = transcript::parse_caption_track(
      R"(<?xml version="1.0" encoding="utf-8" ?><transcript>)"
      R"(<text start="0.5" dur="2.25">one &amp;amp; <b>two</b></text>)"
      R"(<text start="3" dur="1"></text>)"
      R"(<text start="4" dur="1">&lt;font color=&quot;#fff&quot;&gt;three&lt;/font&gt; 5 &lt; 6</text>)"
      R"(</transcript>)");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].text, "one & ");
  EXPECT_DOUBLE_EQ(entries[0].start, 0.5);
  EXPECT_DOUBLE_EQ(entries[0].duration, 2.25);
  EXPECT_EQ(entries[1].text, "three 5 < 6");
}

// Not XML, an unclosed element, and the wrong root element each raise TranscriptError.
TEST(CaptionTrack, UnreadableBodies) {
  for (std::string body : {"not xml at all", "<transcript><text>open", "<html><body/></html>"}) {
    EXPECT_THROW(transcript::parse_caption_track(body), transcript::TranscriptError) << body;
  }
}

}  // namespace
