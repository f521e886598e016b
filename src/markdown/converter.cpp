/*
 * Converts parsed HTML into CommonMark text. convert repairs invalid UTF-8, parses the input and
 * runs a Converter over the tree. The Converter walks the nodes without recursion: it calls enter
 * on the way down and, once the children are done, calls leave with the Open value that enter
 * chose. Inline content collects in the InlineText buffer that inline_ points to, and it is
 * written to the BlockWriter as a block whenever a block element starts or ends. Lists are tracked
 * on lists_ for numbering, bullets and tightness, while quotes and list items become writer
 * containers.
 */
#include "markdown/converter.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "markdown/block_writer.hpp"
#include "markdown/element_role.hpp"
#include "markdown/html_parser.hpp"
#include "common/utf8.hpp"
#include "markdown/inline_text.hpp"
#include "markdown/syntax.hpp"

namespace markdown {

namespace {

using html::NodeId;
using html::NodeKind;
using html::Tag;

// The integer an attribute value starts with, as browsers read it, or `fallback`.
long leading_integer(std::optional<std::string_view> text, long fallback) {
  if (!text) return fallback;
  std::size_t i = text->find_first_not_of(" \t\n\f\r");
  // Leading whitespace and one '+' are skipped, and from_chars reads up to the first non-digit. So
  // " +12px" gives 12 and "-3" gives -3, while text with no digits, or a value out of the range of
  // long, gives the fallback.
  if (i != std::string_view::npos && (*text)[i] == '+') ++i;
  if (i >= text->size()) return fallback;
  long value = fallback;
  const char* end = text->data() + text->size();
  return std::from_chars(text->data() + i, end, value).ec == std::errc() ? value : fallback;
}

class Converter {
 public:
  Converter(const html::Document& document, const Options& options)
      : document_(document), options_(options) {}

  std::string run() {
    walk(html::Document::kRoot);
    flush_paragraph();
    return writer_.finish();
  }

 private:
  std::optional<std::string_view> attribute(NodeId node, std::string_view name) const {
    return document_.attribute(node, name);
  }

  // The text of a subtree as written, line breaks included, dropped elements left out.
  void collect_text(NodeId root, std::string& out) const {
    std::vector<NodeId> stack{root};
    while (!stack.empty()) {
      const NodeId node = stack.back();
      stack.pop_back();
      if (document_.kind(node) == NodeKind::text) {
        out += document_.text(node);
        continue;
      }
      const Role role = role_of(document_.tag(node));
      if (role == Role::dropped) continue;
      if (role == Role::line_break) out += '\n';
      const std::size_t first = stack.size();
      for (NodeId child = document_.first_child(node); child; child = document_.next_sibling(child))
        stack.push_back(child);
      // Children are pushed in order and then reversed, so the first child is popped next and
      // document order is kept.
      std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
    }
  }

  // What entering an element started, to be finished when it is left.
  enum class Open { nothing, block, heading, list, item, quote, marker, blank };

  // One open list: next is the number the next item gets, bullet is the marker of an unordered
  // list, and first_item stays true until an item is opened.
  struct List {
    bool ordered;
    long next;
    char bullet;
    bool join;  // the first item follows the text above without a blank line
    bool first_item = true;
  };

  void walk(NodeId root) {
    struct Frame {
      Open open;
      NodeId next_child;
    };
    std::vector<Frame> stack;
    Open open = Open::nothing;
    // If enter declines the root, nothing is pushed and leave is never called for it.
    if (enter(root, open)) stack.push_back({open, document_.first_child(root)});
    while (!stack.empty()) {
      Frame& frame = stack.back();
      if (const NodeId child = frame.next_child) {
        // next_child is advanced before any push_back, because a push may reallocate the vector
        // and leave the frame reference dangling.
        frame.next_child = document_.next_sibling(child);
        open = Open::nothing;
        if (enter(child, open)) stack.push_back({open, document_.first_child(child)});
      } else {
        leave(frame.open);
        stack.pop_back();
      }
    }
  }

  // Handles the start of `node`; true when its children are to be walked.
  bool enter(NodeId node, Open& open) {
    switch (document_.kind(node)) {
      case NodeKind::document:
        return true;
      case NodeKind::text:
        // Text has no children to walk; it goes to whichever buffer inline_ points to.
        inline_->text(document_.text(node));
        return false;
      case NodeKind::element:
        break;
    }
    const Tag tag = document_.tag(node);
    const Role role = role_of(tag);
    const bool flat = inline_depth_ > 0;  // inside a heading, link, emphasis or table cell
    switch (role) {
      case Role::dropped:
        return false;
      case Role::line_break:
        inline_->line_break();
        return false;
      case Role::image:
        if (const auto src = attribute(node, "src"))
          inline_->image(attribute(node, "alt").value_or(""), *src,
                         attribute(node, "title").value_or(""));
        return false;
      case Role::code: {
        std::string code;
        collect_text(node, code);
        inline_->code(code);
        return false;
      }
      case Role::link:
        // A link without href opens no marker, so its children are written as plain text.
        if (const auto href = attribute(node, "href")) {
          inline_->open(InlineText::Marker::link, *href, attribute(node, "title").value_or(""));
          ++inline_depth_;
          open = Open::marker;
        }
        return true;
      case Role::emphasis:
      case Role::strong:
        inline_->open(role == Role::strong ? InlineText::Marker::strong
                                           : InlineText::Marker::emphasis);
        ++inline_depth_;
        open = Open::marker;
        return true;
      case Role::plain:
        return true;
      default:
        break;
    }
    if (flat) {  // a block inside inline content only separates words
      if (role == Role::pre) {
        std::string code;
        collect_text(node, code);
        inline_->code(code);
        return false;
      }
      // The space goes in before the children and, through Open::blank, again after them. A rule
      // returns false, so its children are skipped and leave is not called, and it gets only the
      // first space.
      inline_->space();
      open = Open::blank;
      return role != Role::rule;
    }
    // Any block element ends the paragraph gathered so far before it writes anything itself.
    flush_paragraph();
    switch (role) {
      case Role::heading:
        // The level is the tag's distance from Tag::h1 plus one. The heading's text goes to
        // heading_, and raising inline_depth_ flattens any block inside it.
        heading_level_ = static_cast<int>(tag) - static_cast<int>(Tag::h1) + 1;
        inline_ = &heading_;
        ++inline_depth_;
        open = Open::heading;
        return true;
      case Role::list:
        open_list(node);
        open = Open::list;
        return true;
      case Role::item:
        // An item outside any list, or whose parent is not the list element itself, is handled as
        // an ordinary block with no marker.
        if (lists_.empty() || role_of(document_.tag(document_.parent(node))) != Role::list) {
          open = Open::block;
          return true;
        }
        open_item(node);
        open = Open::item;
        return true;
      case Role::quote:
        writer_.open_container("> ", "> ", false);
        open = Open::quote;
        return true;
      case Role::pre:
        write_code_block(node);
        return false;
      case Role::rule:
        // "- ---" would be read as one rule, not as an item holding a rule.
        writer_.write_block(writer_.at_list_marker() ? "___" : "---");
        return false;
      case Role::table:
        write_table(node);
        return false;
      default:
        // Any other block role only bounds a paragraph: the paragraph is flushed here and again in
        // leave.
        open = Open::block;
        return true;
    }
  }

  void leave(Open open) {
    switch (open) {
      case Open::nothing:
        break;
      case Open::block:
        flush_paragraph();
        break;
      case Open::heading:
        write_heading();
        break;
      case Open::list:
        flush_paragraph();
        // Kept so that open_list can tell whether another list starts at this exact place with
        // nothing written in between.
        after_list_ = {writer_.position(), lists_.back().ordered};
        lists_.pop_back();
        break;
      case Open::item:
      case Open::quote:
        flush_paragraph();
        // Flushing first keeps the paragraph inside the container, and close_container then writes
        // the marker of an item that was left empty.
        writer_.close_container();
        break;
      case Open::marker:
        inline_->close();
        --inline_depth_;
        break;
      case Open::blank:
        inline_->space();
        break;
    }
  }

  void flush_paragraph() {
    const std::string text = paragraph_.take();
    if (!text.empty()) writer_.write_block(text);
  }

  void write_heading() {
    std::string text = heading_.take();
    // The buffer and the depth are restored before the early return, so an empty heading writes
    // nothing but still leaves the state as it found it.
    inline_ = &paragraph_;
    --inline_depth_;
    if (text.empty()) return;
    // A closing run of "#" after a blank would be read as the heading's optional end.
    std::size_t run = text.size();
    while (run > 0 && text[run - 1] == '#') --run;
    // Example: "C #" ends in a run that follows a blank, so it becomes "C \#"; "C#" is left
    // unchanged; "##" is all run and becomes "\#\#".
    if (run < text.size() && (run == 0 || text[run - 1] == ' ')) {
      std::string escaped;
      for (std::size_t i = run; i < text.size(); ++i) escaped += "\\#";
      text.replace(run, std::string::npos, escaped);
    }
    writer_.write_block(std::string(heading_level_, '#') + ' ' + text);
  }

  void open_list(NodeId node) {
    const bool ordered = document_.tag(node) == Tag::ol;
    // The range CommonMark can write.
    const long start =
        ordered ? std::clamp(leading_integer(attribute(node, "start"), 1), 0L, 999'999'999L) : 1;
    const std::string& bullets = options_.bullets;
    // An equal position means no block was written and no container was opened since that list
    // ended.
    if (after_list_ == std::pair(writer_.position(), ordered)) {
      // Two lists of one kind in a row would be read as one; a comment keeps them apart.
      writer_.write_block("<!-- -->");
    }
    // Right under the item's text, so the outer list stays tight. Only a list starting at 1
    // may interrupt a paragraph.
    const bool join = writer_.in_list_item() && writer_.blocks_in_container() > 0 && start == 1;
    // Bullets cycle by nesting depth: with bullets "-*", lists at depths 0, 1 and 2 get '-', '*'
    // and '-'.
    lists_.push_back({ordered, start, bullets[lists_.size() % bullets.size()], join});
  }

  void open_item(NodeId node) {
    List& list = lists_.back();
    // An empty first item may not interrupt a paragraph ("-" alone would underline it).
    if (!list.first_item || (list.join && document_.first_child(node))) writer_.join_next();
    list.first_item = false;
    // Continuation lines are indented by the marker's width, so "10. " gives four spaces and "- "
    // gives two.
    std::string marker =
        list.ordered ? std::to_string(list.next++) + ". " : std::string{list.bullet, ' '};
    std::string indent(marker.size(), ' ');
    writer_.open_container(std::move(marker), std::move(indent), true);
  }

  void write_code_block(NodeId node) {
    std::string code;
    collect_text(node, code);
    while (!code.empty() && code.back() == '\n') code.pop_back();
    const std::string fence = syntax::code_fence(code);
    // Trailing newlines were dropped because a block takes no final line break. Empty code still
    // gets an opening fence and a closing fence.
    writer_.write_block(code.empty() ? fence + '\n' + fence : fence + '\n' + code + '\n' + fence);
  }

  // Inline content of `node` on one line, as for a table cell.
  std::string flat_text(NodeId node) {
    // inline_ is switched to cell_ and inline_depth_ is raised, so every block inside the cell
    // collapses to spaces; both are restored before the text is taken. Each child gets its own
    // walk with its own stack.
    InlineText* outer = std::exchange(inline_, &cell_);
    ++inline_depth_;
    for (NodeId child = document_.first_child(node); child; child = document_.next_sibling(child))
      walk(child);
    --inline_depth_;
    inline_ = outer;
    return cell_.take();
  }

  void write_table(NodeId table) {
    std::vector<std::vector<std::string>> rows;
    bool header = false;
    const auto add_row = [&](NodeId tr, bool in_head) {
      std::vector<std::string>& row = rows.emplace_back();
      bool all_th = true;
      for (NodeId cell = document_.first_child(tr); cell; cell = document_.next_sibling(cell)) {
        const Tag tag = document_.tag(cell);
        if (tag != Tag::td && tag != Tag::th) continue;
        all_th = all_th && tag == Tag::th;
        std::string text = flat_text(cell);
        // bar += 2 steps past the inserted backslash and the bar itself, so "a|b" becomes "a\|b"
        // and each bar is escaped once.
        for (std::size_t bar = 0; (bar = text.find('|', bar)) != std::string::npos; bar += 2)
          text.insert(bar, 1, '\\');
        row.push_back(std::move(text));
        // colspan="3" adds two empty cells after the text, so later cells stay in their columns.
        // The value is clamped to 1..1000.
        const long extra =
            std::clamp(leading_integer(attribute(cell, "colspan"), 1), 1L, 1000L) - 1;
        row.insert(row.end(), static_cast<std::size_t>(extra), std::string());
      }
      // Only the first row decides the header: it counts when it came from thead, or when it is a
      // non-empty row made only of th cells.
      if (rows.size() == 1) header = in_head || (all_th && !row.empty());
    };
    for (NodeId part = document_.first_child(table); part; part = document_.next_sibling(part)) {
      const Tag tag = document_.tag(part);
      if (tag == Tag::caption) {
        // A caption becomes its own block, written before the table itself, even when the table
        // turns out to have no cells.
        const std::string caption = flat_text(part);
        if (!caption.empty()) writer_.write_block(caption);
      } else if (tag == Tag::tr) {
        add_row(part, false);
      } else if (tag == Tag::thead || tag == Tag::tbody || tag == Tag::tfoot) {
        for (NodeId tr = document_.first_child(part); tr; tr = document_.next_sibling(tr))
          if (document_.tag(tr) == Tag::tr) add_row(tr, tag == Tag::thead);
      }
    }
    std::size_t columns = 0;
    for (const auto& row : rows) columns = std::max(columns, row.size());
    if (columns == 0) return;
    std::string out;
    const auto write_row = [&](const std::vector<std::string>* row) {
      for (std::size_t c = 0; c < columns; ++c) {
        out += "| ";
        // Short rows are padded with empty cells up to the width of the widest row.
        if (row && c < row->size()) out += (*row)[c];
        out += ' ';
      }
      out += "|\n";
    };
    write_row(header ? &rows[0] : nullptr);  // a table without a header gets an empty one
    for (std::size_t c = 0; c < columns; ++c) out += "| --- ";
    out += '|';
    for (std::size_t r = header ? 1 : 0; r < rows.size(); ++r) {
      // Each body row starts with its own line break and drops its trailing one, so the block ends
      // without a line break, as write_block expects.
      out += '\n';
      write_row(&rows[r]);
      out.pop_back();
    }
    writer_.write_block(out);
  }

  const html::Document& document_;
  const Options& options_;
  BlockWriter writer_;
  InlineText paragraph_{false};
  InlineText heading_{true};
  InlineText cell_{true};  // table cells and captions, which never nest: inside they are flat
  // Points at the buffer receiving inline content: paragraph_ normally, heading_ inside a heading,
  // and cell_ inside flat_text.
  InlineText* inline_ = &paragraph_;
  int inline_depth_ = 0;
  int heading_level_ = 1;
  std::vector<List> lists_;
  // Where the last list ended, and whether it was ordered.
  std::pair<std::pair<std::size_t, std::size_t>, bool> after_list_{{~std::size_t{0}, 0}, false};
};

}  // namespace

std::string convert(std::string_view html, const Options& options) {
  // Bullets must be non-empty and made only of '*', '+' or '-', because open_list indexes into
  // them by nesting depth.
  if (options.bullets.empty() || options.bullets.find_first_not_of("*+-") != std::string::npos)
    throw std::invalid_argument("bullets must be characters of \"*+-\"");
  std::string repaired;  // the parse refers to its input, so this must outlive it
  // Invalid UTF-8 is repaired into repaired, and html then refers to that copy.
  if (!common::utf8::is_valid(html)) html = repaired = common::utf8::repair(html);
  const html::Document document = html::parse(html);
  return Converter(document, options).run();
}

}  // namespace markdown
