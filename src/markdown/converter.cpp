#include "markdown/converter.hpp"

#include <gumbo.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "markdown/block_writer.hpp"
#include "markdown/element_role.hpp"
#include "markdown/inline_text.hpp"
#include "markdown/syntax.hpp"

namespace markdown {

namespace {

const GumboVector* children_of(const GumboNode* node) {
  if (node->type == GUMBO_NODE_DOCUMENT) return &node->v.document.children;
  if (node->type == GUMBO_NODE_ELEMENT) return &node->v.element.children;
  return nullptr;
}

const char* attribute(const GumboNode* node, const char* name) {
  const GumboAttribute* found = gumbo_get_attribute(&node->v.element.attributes, name);
  return found ? found->value : nullptr;
}

GumboTag tag_of(const GumboNode* node) {
  return node->type == GUMBO_NODE_ELEMENT ? node->v.element.tag : GUMBO_TAG_UNKNOWN;
}

// The text of a subtree as written, line breaks included, dropped elements left out.
void collect_text(const GumboNode* root, std::string& out) {
  std::vector<const GumboNode*> stack{root};
  while (!stack.empty()) {
    const GumboNode* node = stack.back();
    stack.pop_back();
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
        node->type == GUMBO_NODE_CDATA) {
      out += node->v.text.text;
    } else if (node->type == GUMBO_NODE_ELEMENT) {
      const Role role = role_of(node->v.element.tag);
      if (role == Role::dropped) continue;
      if (role == Role::line_break) out += '\n';
      const GumboVector& children = node->v.element.children;
      for (unsigned i = children.length; i > 0; --i)
        stack.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
    }
  }
}

long list_start(const GumboNode* list) {
  const char* text = attribute(list, "start");
  long start = 1;
  if (!text) return start;
  const char* end = text + std::char_traits<char>::length(text);
  while (text < end && *text == ' ') ++text;
  if (std::from_chars(text, end, start).ec != std::errc()) return 1;
  return std::clamp(start, 0L, 999'999'999L);  // the range CommonMark can write
}

class Converter {
 public:
  explicit Converter(const Options& options) : options_(options) {}

  std::string run(const GumboNode* document) {
    walk(document);
    flush_paragraph();
    return writer_.finish();
  }

 private:
  // What entering an element started, to be finished when it is left.
  enum class Open { nothing, block, heading, list, item, quote, marker, blank };

  struct List {
    bool ordered;
    long next;
    char bullet;
    bool join;  // the first item follows the text above without a blank line
    bool first_item = true;
  };

  void walk(const GumboNode* root) {
    struct Frame {
      const GumboNode* node;
      Open open;
      unsigned next_child;
    };
    std::vector<Frame> stack;
    Open open = Open::nothing;
    if (enter(root, open)) stack.push_back({root, open, 0});
    while (!stack.empty()) {
      Frame& frame = stack.back();
      const GumboVector* children = children_of(frame.node);
      if (frame.next_child < children->length) {
        const auto* child = static_cast<const GumboNode*>(children->data[frame.next_child++]);
        open = Open::nothing;
        if (enter(child, open)) stack.push_back({child, open, 0});
      } else {
        leave(frame.open);
        stack.pop_back();
      }
    }
  }

  // Handles the start of `node`; true when its children are to be walked.
  bool enter(const GumboNode* node, Open& open) {
    switch (node->type) {
      case GUMBO_NODE_DOCUMENT:
        return true;
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        inline_->text(node->v.text.text);
        return false;
      case GUMBO_NODE_ELEMENT:
        break;
      default:  // comments, templates
        return false;
    }
    const GumboTag tag = node->v.element.tag;
    const Role role = role_of(tag);
    const bool flat = inline_depth_ > 0;  // inside a heading, link, emphasis or table cell
    switch (role) {
      case Role::dropped:
        return false;
      case Role::line_break:
        inline_->line_break();
        return false;
      case Role::image:
        if (const char* src = attribute(node, "src")) {
          const char* alt = attribute(node, "alt");
          const char* title = attribute(node, "title");
          inline_->image(alt ? alt : "", src, title ? title : "");
        }
        return false;
      case Role::code: {
        std::string code;
        collect_text(node, code);
        inline_->code(code);
        return false;
      }
      case Role::link:
        if (const char* href = attribute(node, "href")) {
          const char* title = attribute(node, "title");
          inline_->open(InlineText::Marker::link, href, title ? title : "");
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
      inline_->space();
      open = Open::blank;
      return role != Role::rule;
    }
    flush_paragraph();
    switch (role) {
      case Role::heading:
        heading_level_ = tag - GUMBO_TAG_H1 + 1;
        inline_ = &heading_;
        ++inline_depth_;
        open = Open::heading;
        return true;
      case Role::list:
        open_list(node);
        open = Open::list;
        return true;
      case Role::item:
        if (lists_.empty() || role_of(tag_of(node->parent)) != Role::list) {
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
        after_list_ = {writer_.position(), lists_.back().ordered};
        lists_.pop_back();
        break;
      case Open::item:
      case Open::quote:
        flush_paragraph();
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
    inline_ = &paragraph_;
    --inline_depth_;
    if (text.empty()) return;
    // A closing run of "#" after a blank would be read as the heading's optional end.
    std::size_t run = text.size();
    while (run > 0 && text[run - 1] == '#') --run;
    if (run < text.size() && (run == 0 || text[run - 1] == ' ')) {
      std::string escaped;
      for (std::size_t i = run; i < text.size(); ++i) escaped += "\\#";
      text.replace(run, std::string::npos, escaped);
    }
    writer_.write_block(std::string(heading_level_, '#') + ' ' + text);
  }

  void open_list(const GumboNode* node) {
    const bool ordered = node->v.element.tag == GUMBO_TAG_OL;
    const long start = ordered ? list_start(node) : 1;
    const std::string& bullets = options_.bullets;
    if (after_list_ == std::pair(writer_.position(), ordered)) {
      // Two lists of one kind in a row would be read as one; a comment keeps them apart.
      writer_.write_block("<!-- -->");
    }
    // Right under the item's text, so the outer list stays tight. Only a list starting at 1
    // may interrupt a paragraph.
    const bool join = writer_.in_list_item() && writer_.blocks_in_container() > 0 && start == 1;
    lists_.push_back({ordered, start, bullets[lists_.size() % bullets.size()], join});
  }

  void open_item(const GumboNode* node) {
    List& list = lists_.back();
    // An empty first item may not interrupt a paragraph ("-" alone would underline it).
    if (!list.first_item || (list.join && node->v.element.children.length > 0)) writer_.join_next();
    list.first_item = false;
    std::string marker =
        list.ordered ? std::to_string(list.next++) + ". " : std::string{list.bullet, ' '};
    std::string indent(marker.size(), ' ');
    writer_.open_container(std::move(marker), std::move(indent), true);
  }

  void write_code_block(const GumboNode* node) {
    std::string code;
    collect_text(node, code);
    while (!code.empty() && code.back() == '\n') code.pop_back();
    const std::string fence = syntax::code_fence(code);
    writer_.write_block(code.empty() ? fence + '\n' + fence : fence + '\n' + code + '\n' + fence);
  }

  // Inline content of `node` on one line, as for a table cell.
  std::string flat_text(const GumboNode* node) {
    InlineText cell(true);
    InlineText* outer = std::exchange(inline_, &cell);
    ++inline_depth_;
    const GumboVector& children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i)
      walk(static_cast<const GumboNode*>(children.data[i]));
    --inline_depth_;
    inline_ = outer;
    return cell.take();
  }

  void write_table(const GumboNode* table) {
    std::vector<std::vector<std::string>> rows;
    bool header = false;
    const auto add_row = [&](const GumboNode* tr, bool in_head) {
      std::vector<std::string>& row = rows.emplace_back();
      bool all_th = true;
      const GumboVector& cells = tr->v.element.children;
      for (unsigned i = 0; i < cells.length; ++i) {
        const auto* cell = static_cast<const GumboNode*>(cells.data[i]);
        const GumboTag tag = tag_of(cell);
        if (tag != GUMBO_TAG_TD && tag != GUMBO_TAG_TH) continue;
        all_th = all_th && tag == GUMBO_TAG_TH;
        std::string text;
        for (const char c : flat_text(cell)) {
          if (c == '|') text += '\\';
          text += c;
        }
        row.push_back(std::move(text));
        const char* span = attribute(cell, "colspan");
        int extra = span ? std::clamp(std::atoi(span), 1, 1000) - 1 : 0;
        row.insert(row.end(), extra, std::string());
      }
      if (rows.size() == 1) header = in_head || (all_th && !row.empty());
    };
    const GumboVector& parts = table->v.element.children;
    for (unsigned i = 0; i < parts.length; ++i) {
      const auto* part = static_cast<const GumboNode*>(parts.data[i]);
      const GumboTag tag = tag_of(part);
      if (tag == GUMBO_TAG_CAPTION) {
        const std::string caption = flat_text(part);
        if (!caption.empty()) writer_.write_block(caption);
      } else if (tag == GUMBO_TAG_TR) {
        add_row(part, false);
      } else if (tag == GUMBO_TAG_THEAD || tag == GUMBO_TAG_TBODY || tag == GUMBO_TAG_TFOOT) {
        const GumboVector& trs = part->v.element.children;
        for (unsigned j = 0; j < trs.length; ++j) {
          const auto* tr = static_cast<const GumboNode*>(trs.data[j]);
          if (tag_of(tr) == GUMBO_TAG_TR) add_row(tr, tag == GUMBO_TAG_THEAD);
        }
      }
    }
    std::size_t columns = 0;
    for (const auto& row : rows) columns = std::max(columns, row.size());
    if (columns == 0) return;
    std::string out;
    const auto write_row = [&](const std::vector<std::string>* row) {
      for (std::size_t c = 0; c < columns; ++c) {
        out += "| ";
        if (row && c < row->size()) out += (*row)[c];
        out += ' ';
      }
      out += "|\n";
    };
    write_row(header ? &rows[0] : nullptr);  // a table without a header gets an empty one
    for (std::size_t c = 0; c < columns; ++c) out += "| --- ";
    out += '|';
    for (std::size_t r = header ? 1 : 0; r < rows.size(); ++r) {
      out += '\n';
      write_row(&rows[r]);
      out.pop_back();
    }
    writer_.write_block(out);
  }

  const Options& options_;
  BlockWriter writer_;
  InlineText paragraph_{false};
  InlineText heading_{true};
  InlineText* inline_ = &paragraph_;
  int inline_depth_ = 0;
  int heading_level_ = 1;
  std::vector<List> lists_;
  // Where the last list ended, and whether it was ordered.
  std::pair<std::pair<std::size_t, std::size_t>, bool> after_list_{{~std::size_t{0}, 0}, false};
};

struct OutputDeleter {
  void operator()(GumboOutput* output) const {
    gumbo_destroy_output(&kGumboDefaultOptions, output);
  }
};

}  // namespace

std::string convert(std::string_view html, const Options& options) {
  if (options.bullets.empty() || options.bullets.find_first_not_of("*+-") != std::string::npos)
    throw std::invalid_argument("bullets must be characters of \"*+-\"");
  GumboOptions parse_options = kGumboDefaultOptions;
  parse_options.max_errors = 0;  // parse errors are of no use here
  const std::unique_ptr<GumboOutput, OutputDeleter> output(
      gumbo_parse_with_options(&parse_options, html.data(), html.size()));
  if (!output) throw std::bad_alloc();
  return Converter(options).run(output->document);
}

}  // namespace markdown
