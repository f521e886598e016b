#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace markdown {

// The inline content of one block (a paragraph, a heading, a table cell) as the HTML is read.
// Collapses white space as a browser does, escapes Markdown characters, and keeps blanks and
// line breaks at an element's edges outside its markers. Emphasis that CommonMark could not read
// back as such (next to punctuation, or next to another marker) is written as HTML tags.
class InlineText {
 public:
  enum class Marker { emphasis, strong, link };

  // `single_line`: line breaks become blanks (headings, table cells).
  explicit InlineText(bool single_line) : single_line_(single_line) {}

  // Text as it stands in the document (entities already decoded).
  void text(std::string_view raw);
  // A collapsible blank, as between two blocks flattened into one line.
  void space();
  void line_break();
  // An inline code span with `raw` as its text.
  void code(std::string_view raw);
  void image(std::string_view alt, std::string_view src, std::string_view title);
  // Opens an element with markers; `href` and `title` are for links and must stay valid until
  // the matching close().
  void open(Marker marker, std::string_view href = {}, std::string_view title = {});
  void close();

  // The Markdown text so far, "" when nothing visible was read; starts the buffer afresh.
  std::string take();

 private:
  struct Open {
    Marker marker;
    std::string_view href, title;
    std::uint32_t pair = 0;
  };
  struct Mark {
    std::size_t pos;
    std::uint32_t pair;
    bool opening;
  };

  // Called before anything visible: writes the pending blanks and breaks, then the markers
  // of elements that had no visible content yet.
  void begin_content();
  void write_link_end(const Open& link);
  std::string resolve_markers() const;

  bool single_line_;
  std::string text_;           // escaped text and link syntax; emphasis markers apart
  std::vector<Mark> marks_;    // emphasis markers by position in text_, in writing order
  std::vector<Marker> pairs_;  // kind of each emphasis pair
  std::vector<Open> open_;     // open elements, outermost first
  std::size_t written_ = 0;    // how many of open_ have their opening marker written
  std::string pending_;        // blanks not written yet: ' ', '\n' for a break, Unicode spaces
  bool line_start_ = true;
};

}  // namespace markdown
