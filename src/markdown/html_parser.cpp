#include "markdown/html_parser.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

#include "common/html_text.hpp"
#include "markdown/html_tokenizer.hpp"

namespace markdown::html {

using common::html::append_decoded;
using common::html::TextKind;

namespace {

constexpr std::size_t kMaxDepth = 512;

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r'; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x | 0x20 : x) == (y >= 'A' && y <= 'Z' ? y | 0x20 : y);
         });
}

// SVG and MathML elements whose content is HTML again.
bool is_integration_point(std::string_view name) {
  for (const std::string_view point :
       {"foreignobject", "desc", "title", "mi", "mo", "mn", "ms", "mtext"})
    if (equals_ignoring_case(name, point)) return true;
  return false;
}

bool is_heading(Tag tag) { return tag >= Tag::h1 && tag <= Tag::h6; }

}  // namespace

class TreeBuilder {
 public:
  explicit TreeBuilder(std::string_view input)
      : doc_(input), tokenizer_(input, doc_.attribute_store_) {}

  Document run() {
    for (tokenizer_.next(token_); token_.kind != Token::Kind::eof; tokenizer_.next(token_)) {
      const bool skip_newline = std::exchange(skip_newline_, false);
      switch (token_.kind) {
        case Token::Kind::text:
          text(skip_newline);
          break;
        case Token::Kind::start_tag:
          if (!in_head_phase() || !head_start_tag()) start_tag();
          break;
        case Token::Kind::end_tag:
          if (!in_head_phase() || !head_end_tag()) end_tag();
          break;
        default:  // a comment splits text
          last_text_ = Document::kRoot;
          break;
      }
    }
    if (phase_ != Phase::in_body) start_body();
    return std::move(doc_);
  }

 private:
  using Node = Document::Node;
  using Span = Document::Span;
  using Store = Document::Store;
  enum class Phase { before_head, in_head, after_head, in_body };
  enum class Scope { normal, list_item, button, table, select };
  static constexpr NodeId kMarker = Document::kRoot;  // in formatting_: a scope boundary

  Node& node(NodeId id) { return doc_.nodes_[id]; }
  NodeId current() const { return open_.back(); }
  bool is(NodeId id, Tag tag) const {
    const Node& n = doc_.nodes_[id];
    return n.tag == tag && !n.foreign;
  }
  bool in_table_context() const {
    const Node& n = doc_.nodes_[current()];
    return has_flag(n.tag, flag::kTableContext) && !n.foreign;
  }
  bool is_special(NodeId id) const {
    const Node& n = doc_.nodes_[id];
    return n.foreign ? n.integration_point : has_flag(n.tag, flag::kSpecial);
  }

  // --- head, before the body starts ------------------------------------------------------

  // Before the body, unless a template in head is open.
  bool in_head_phase() const {
    return phase_ != Phase::in_body && (open_.empty() || current() == head_ || current() == html_);
  }

  void ensure_html() {
    if (!html_) html_ = insert_element(Tag::html, nullptr, true);
  }

  // Starts the body where something visible comes before it.
  void start_body(const Token* source = nullptr) {
    ensure_html();
    if (!head_) head_ = insert_element(Tag::head, nullptr, false);
    while (current() != html_) pop();
    insert_element(Tag::body, source, true);
    phase_ = Phase::in_body;
  }

  // True when the start tag was taken care of; false when it started the body.
  bool head_start_tag() {
    const Tag tag = token_.tag;
    if (tag == Tag::html) {
      ensure_html();
    } else if (tag == Tag::head) {
      if (head_) return true;
      ensure_html();
      head_ = insert_element(Tag::head, &token_, true);
      phase_ = Phase::in_head;
    } else if (tag == Tag::body || tag == Tag::frameset) {
      start_body(&token_);
    } else if (has_flag(tag, flag::kHead)) {
      ensure_html();
      if (!head_) {
        head_ = insert_element(Tag::head, nullptr, true);
        phase_ = Phase::in_head;
      }
      if (phase_ == Phase::in_head) {
        start_tag();
        return true;
      }
      // After head: inside it once more, just for this element.
      push_open(head_);
      start_tag();
      remove_open(head_);
    } else {
      start_body();
      return false;
    }
    return true;
  }

  bool head_end_tag() {
    const Tag tag = token_.tag;
    if (tag == Tag::head && head_ && current() == head_) {
      pop();
      phase_ = Phase::after_head;
    } else if (tag == Tag::body || tag == Tag::html || tag == Tag::br) {
      start_body();
      return false;
    }
    return true;  // any other end tag is stray here
  }

  // --- text ------------------------------------------------------------------------------

  void text(bool skip_newline) {
    std::size_t begin = token_.begin;
    const std::size_t end = token_.end;
    const std::string_view input = doc_.input_;
    if (skip_newline && input[begin] == '\n') {
      ++begin;
    } else if (skip_newline && input[begin] == '\r') {
      begin += begin + 1 < end && input[begin + 1] == '\n' ? 2 : 1;
    }
    if (in_head_phase()) {
      while (begin < end && is_space(input[begin])) ++begin;
      if (begin == end) return;
      start_body();
    }
    if (begin == end) return;
    // Blanks stay in a table; anything else moves before it.
    foster_ = in_table_context() && !std::all_of(input.begin() + begin, input.begin() + end,
                                                 [](char c) { return is_space(c); });
    reconstruct_formatting();
    const auto [parent, before] = insertion_place();
    foster_ = false;
    const NodeId previous = before ? node(before).previous_sibling : node(parent).last_child;
    if (previous && previous == last_text_) {
      extend_text(node(previous).data, begin, end);
      return;
    }
    Span span{begin, end - begin, Store::input};
    if (token_.needs_decoding) {
      span = {doc_.text_store_.size(), 0, Store::text};
      append_decoded(input.substr(begin, end - begin), TextKind::data, doc_.text_store_);
      span.size = doc_.text_store_.size() - span.begin;
      if (span.size == 0) return;  // only NUL characters
    }
    last_text_ = doc_.add_node(NodeKind::text, Tag::unknown, span);
    doc_.insert(parent, last_text_, before);
  }

  // Appends to the latest text node, whose own text is always at the end of the text store.
  void extend_text(Span& span, std::size_t begin, std::size_t end) {
    if (span.store == Store::input && !token_.needs_decoding && span.begin + span.size == begin) {
      span.size += end - begin;
      return;
    }
    std::string& store = doc_.text_store_;
    if (span.store == Store::input) {
      const std::size_t at = store.size();
      store.append(doc_.input_, span.begin, span.size);
      span = {at, span.size, Store::text};
    }
    const std::string_view more = doc_.input_.substr(begin, end - begin);
    if (token_.needs_decoding)
      append_decoded(more, TextKind::data, store);
    else
      store.append(more);
    span.size = store.size() - span.begin;
  }

  // The content of a script, style, textarea and the like, read whole.
  void raw_text_element(Tag tag) {
    const NodeId element = insert_element(tag, &token_, false);
    const TextMode mode = tag_info(tag).text;
    auto [begin, end] = tokenizer_.read_raw_text(mode, tag_info(tag).name);
    const std::string_view input = doc_.input_;
    if (tag == Tag::textarea && begin < end && input[begin] == '\n') ++begin;
    if (begin == end) return;
    const TextKind kind = mode == TextMode::rcdata ? TextKind::rcdata : TextKind::raw;
    const std::string_view raw = input.substr(begin, end - begin);
    Span span{begin, end - begin, Store::input};
    if (needs_decoding(raw, kind)) {
      span = {doc_.text_store_.size(), 0, Store::text};
      append_decoded(raw, kind, doc_.text_store_);
      span.size = doc_.text_store_.size() - span.begin;
    }
    doc_.insert(element, doc_.add_node(NodeKind::text, Tag::unknown, span), Document::kRoot);
  }

  // --- elements --------------------------------------------------------------------------

  // Where the next node goes: into the current node, or before the table when content that
  // has no place in a table's structure is misplaced there.
  std::pair<NodeId, NodeId> insertion_place() const {
    const NodeId at = current();
    if (foster_ && has_flag(doc_.nodes_[at].tag, flag::kTableContext) && !doc_.nodes_[at].foreign) {
      for (auto it = open_.rbegin(); it != open_.rend(); ++it)
        if (is(*it, Tag::table)) return {doc_.nodes_[*it].parent, *it};
    }
    return {at, Document::kRoot};
  }

  // Creates an element with the name and attributes of `source` (none when implied), puts it
  // in place and, when `push`, on the stack. Gives kRoot when nesting is too deep for it.
  NodeId insert_element(Tag tag, const Token* source, bool push) {
    if (push && open_.size() >= kMaxDepth) return Document::kRoot;
    Span name;
    if (source) {
      name = {static_cast<std::size_t>(source->name.data() - doc_.input_.data()),
              source->name.size(), Store::input};
    }
    const NodeId id = doc_.add_node(NodeKind::element, tag, name);
    if (source && !source->attributes.empty()) {
      node(id).attributes_begin = static_cast<std::uint32_t>(doc_.attributes_.size());
      node(id).attributes_count = static_cast<std::uint32_t>(source->attributes.size());
      for (const Token::Attribute& a : source->attributes) {
        const auto span = [](const Token::Piece& p) {
          return Span{p.begin, p.size, p.decoded ? Store::attributes : Store::input};
        };
        doc_.attributes_.push_back({span(a.name), span(a.value)});
      }
    }
    place(id, push);
    return id;
  }

  void place(NodeId id, bool push) {
    Node& n = node(id);
    if (!open_.empty() && node(current()).foreign && !node(current()).integration_point) {
      n.foreign = true;
      n.integration_point = is_integration_point(doc_.view(n.data));
    } else if (n.tag == Tag::svg || n.tag == Tag::math) {
      n.foreign = true;
    }
    const auto [parent, before] =
        open_.empty() ? std::pair<NodeId, NodeId>{Document::kRoot, 0} : insertion_place();
    doc_.insert(parent, id, before);
    last_text_ = Document::kRoot;
    if (!push) return;
    push_open(id);
    if (!node(id).foreign && has_flag(node(id).tag, flag::kMarker)) formatting_.push_back(kMarker);
  }

  void push_open(NodeId id) {
    open_.push_back(id);
    node(id).open = true;
    if (!node(id).foreign) ++open_count_[static_cast<std::size_t>(node(id).tag)];
  }

  // Takes an element off the stack wherever it is; what was opened inside it stays open.
  void remove_open(NodeId id) {
    open_.erase(std::next(std::find(open_.rbegin(), open_.rend(), id)).base());
    node(id).open = false;
    if (!node(id).foreign) --open_count_[static_cast<std::size_t>(node(id).tag)];
  }

  void pop() {
    Node& n = node(current());
    n.open = false;
    if (!n.foreign) {
      --open_count_[static_cast<std::size_t>(n.tag)];
      if (has_flag(n.tag, flag::kMarker)) {
        while (!formatting_.empty() && formatting_.back() != kMarker) formatting_.pop_back();
        if (!formatting_.empty()) formatting_.pop_back();
      }
    }
    open_.pop_back();
  }

  void pop_until(NodeId id) {
    while (current() != id) pop();
    pop();
  }

  // Pops up to and including the nearest open HTML element with `tag`, which must be open.
  void pop_until_tag(Tag tag) {
    while (!is(current(), tag)) pop();
    pop();
  }

  bool is_boundary(NodeId id, Scope scope) const {
    const Node& n = doc_.nodes_[id];
    if (n.foreign) return scope != Scope::table && scope != Scope::select && n.integration_point;
    switch (scope) {
      case Scope::table:
        return n.tag == Tag::html || n.tag == Tag::table || n.tag == Tag::template_;
      case Scope::select:
        return n.tag != Tag::optgroup && n.tag != Tag::option;
      case Scope::list_item:
        if (n.tag == Tag::ol || n.tag == Tag::ul) return true;
        break;
      case Scope::button:
        if (n.tag == Tag::button) return true;
        break;
      case Scope::normal:
        break;
    }
    return has_flag(n.tag, flag::kScope);
  }

  // True when an open element matching `match` comes before any boundary of `scope`.
  template <typename Match>
  bool in_scope(Match match, Scope scope = Scope::normal) const {
    for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
      if (match(*it)) return true;
      if (is_boundary(*it, scope)) return false;
    }
    return false;
  }
  bool in_scope(Tag tag, Scope scope = Scope::normal) const {
    if (open_count_[static_cast<std::size_t>(tag)] == 0) return false;  // spares the walk
    return in_scope([&](NodeId id) { return is(id, tag); }, scope);
  }

  void close_p() {
    if (in_scope(Tag::p, Scope::button)) pop_until_tag(Tag::p);
  }

  // --- formatting ------------------------------------------------------------------------

  // Records an open formatting element; of three alike since the last marker the earliest
  // is forgotten, which keeps reopening cheap.
  void remember_formatting(NodeId id) {
    if (!id) return;
    std::size_t alike = 0, earliest = formatting_.size();
    for (std::size_t i = formatting_.size(); i > 0 && formatting_[i - 1] != kMarker; --i) {
      if (node(formatting_[i - 1]).tag == node(id).tag) {
        ++alike;
        earliest = i - 1;
      }
    }
    if (alike >= 3) formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(earliest));
    formatting_.push_back(id);
  }

  void forget_formatting(NodeId id) {
    const auto it = std::find(formatting_.rbegin(), formatting_.rend(), id);
    if (it != formatting_.rend()) formatting_.erase(std::next(it).base());
  }

  // Reopens formatting elements that a block end closed, so that text after it keeps them.
  void reconstruct_formatting() {
    std::size_t i = formatting_.size();
    if (i == 0 || formatting_[i - 1] == kMarker || node(formatting_[i - 1]).open) return;
    while (i > 0 && formatting_[i - 1] != kMarker && !node(formatting_[i - 1]).open) --i;
    for (; i < formatting_.size(); ++i) {
      if (open_.size() >= kMaxDepth) return;
      const Node original = node(formatting_[i]);
      const NodeId copy = doc_.add_node(NodeKind::element, original.tag, original.data);
      node(copy).attributes_begin = original.attributes_begin;
      node(copy).attributes_count = original.attributes_count;
      place(copy, true);
      formatting_[i] = copy;
    }
  }

  // The nearest formatting element with `tag` since the last marker, or kRoot.
  NodeId formatting_element(Tag tag) const {
    for (std::size_t i = formatting_.size(); i > 0 && formatting_[i - 1] != kMarker; --i)
      if (doc_.nodes_[formatting_[i - 1]].tag == tag) return formatting_[i - 1];
    return Document::kRoot;
  }

  // Closes a formatting element with the inline elements opened inside it. Blocks opened
  // inside stay open, so they keep their place and content.
  void close_formatting(NodeId element) {
    if (node(element).open) {
      if (!in_scope([&](NodeId id) { return id == element; })) return;
      bool block_inside = false;
      for (auto it = open_.rbegin(); *it != element; ++it)
        block_inside = block_inside || is_special(*it);
      if (block_inside)
        remove_open(element);
      else
        pop_until(element);
    }
    forget_formatting(element);
  }

  // --- start tags ------------------------------------------------------------------------

  void start_tag() {
    const auto in_foreign = [&] {
      return node(current()).foreign && !node(current()).integration_point;
    };
    if (in_foreign()) {
      if (!breaks_out_of_foreign()) {
        insert_element(token_.tag, &token_, !token_.self_closing);
        return;
      }
      while (in_foreign()) pop();
    }
    const Tag tag = token_.tag == Tag::image ? Tag::img : token_.tag;
    switch (tag) {
      case Tag::html:
      case Tag::head:
      case Tag::body:
      case Tag::frameset:
      case Tag::frame:
        return;
      case Tag::caption:
      case Tag::col:
      case Tag::colgroup:
      case Tag::tbody:
      case Tag::tfoot:
      case Tag::thead:
      case Tag::tr:
      case Tag::td:
      case Tag::th:
        table_part(tag);
        return;
      default:
        break;
    }
    const bool table_context = in_table_context();
    if (tag == Tag::table && table_context) pop_until_tag(Tag::table);  // tables never nest so
    foster_ = table_context && tag != Tag::script && tag != Tag::style && tag != Tag::template_ &&
              tag != Tag::form && tag != Tag::input;
    body_start_tag(tag);
    foster_ = false;
  }

  bool breaks_out_of_foreign() const {
    if (has_flag(token_.tag, flag::kBreakout)) return true;
    if (token_.tag != Tag::font) return false;
    for (const Token::Attribute& a : token_.attributes) {
      const std::string_view name =
          doc_.view({a.name.begin, a.name.size, a.name.decoded ? Store::attributes : Store::input});
      if (name == "color" || name == "face" || name == "size") return true;
    }
    return false;
  }

  void body_start_tag(Tag tag) {
    const TagInfo& info = tag_info(tag);
    if (info.text != TextMode::markup) {
      if (tag == Tag::xmp || tag == Tag::plaintext) close_p();
      if (tag == Tag::xmp) reconstruct_formatting();
      raw_text_element(tag);
      return;
    }
    if (info.flags & flag::kClosesP) {
      if (tag == Tag::form && form_) return;  // forms do not nest
      close_p();
      if (is_heading(tag) && is_heading(node(current()).tag) && !node(current()).foreign) pop();
      if (tag == Tag::li) close_list_item([](Tag t) { return t == Tag::li; });
      if (tag == Tag::dd || tag == Tag::dt)
        close_list_item([](Tag t) { return t == Tag::dd || t == Tag::dt; });
      // A form in a table's structure holds nothing: the content stays in the table.
      const bool table_form = tag == Tag::form && in_table_context();
      const NodeId id = insert_element(tag, &token_, !(info.flags & flag::kVoid) && !table_form);
      if (tag == Tag::form) form_ = id;
      skip_newline_ = tag == Tag::pre || tag == Tag::listing;
      return;
    }
    switch (tag) {
      case Tag::a:
        if (const NodeId open_link = formatting_element(Tag::a)) close_formatting(open_link);
        break;
      case Tag::button:
        if (in_scope(Tag::button)) pop_until_tag(Tag::button);
        break;
      case Tag::select:
        if (in_scope(Tag::select, Scope::select)) {  // a select inside a select ends it
          pop_until_tag(Tag::select);
          return;
        }
        break;
      case Tag::option:
      case Tag::optgroup:
        if (is(current(), Tag::option)) pop();
        if (tag == Tag::optgroup && is(current(), Tag::optgroup)) pop();
        break;
      case Tag::rb:
      case Tag::rtc:
      case Tag::rp:
      case Tag::rt:
        if (in_scope(Tag::ruby)) {
          const bool keep_rtc = tag == Tag::rp || tag == Tag::rt;
          while (has_flag(node(current()).tag, flag::kImpliedEnd) && !node(current()).foreign &&
                 !(keep_rtc && is(current(), Tag::rtc)))
            pop();
        }
        break;
      default:
        break;
    }
    const bool is_void = info.flags & flag::kVoid;
    if (!(info.flags & flag::kHead) && tag != Tag::param && tag != Tag::source && tag != Tag::track)
      reconstruct_formatting();
    const NodeId id = insert_element(tag, &token_, !is_void);
    if (info.flags & flag::kFormatting) remember_formatting(id);
    if (id && (tag == Tag::svg || tag == Tag::math) && token_.self_closing) pop();
  }

  // Ends an open li (or dd/dt) before a new one, unless another block holds the new one.
  template <typename Matches>
  void close_list_item(Matches matches) {
    for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
      const Node& n = node(*it);
      if (!n.foreign && matches(n.tag)) {
        pop_until(*it);
        return;
      }
      if (is_special(*it) && !is(*it, Tag::address) && !is(*it, Tag::div) && !is(*it, Tag::p))
        return;
    }
  }

  // Table parts, which only count inside a table: they close open cells and rows, and a cell
  // outside a row gets one.
  void table_part(Tag tag) {
    if (!in_scope(Tag::table, Scope::table)) return;
    const auto clear_to = [&](std::initializer_list<Tag> stops) {
      while (std::none_of(stops.begin(), stops.end(), [&](Tag t) { return is(current(), t); }))
        pop();
    };
    switch (tag) {
      case Tag::tr:
        clear_to({Tag::table, Tag::tbody, Tag::thead, Tag::tfoot});
        break;
      case Tag::td:
      case Tag::th:
        clear_to({Tag::table, Tag::tbody, Tag::thead, Tag::tfoot, Tag::tr});
        if (!is(current(), Tag::tr) && !insert_element(Tag::tr, nullptr, true)) return;
        break;
      default:
        clear_to({Tag::table});
        break;
    }
    insert_element(tag, &token_, !has_flag(tag, flag::kVoid));
  }

  // --- end tags --------------------------------------------------------------------------

  void end_tag() {
    if (node(current()).foreign) {
      for (auto it = open_.rbegin(); it != open_.rend() && node(*it).foreign; ++it) {
        if (equals_ignoring_case(doc_.view(node(*it).data), token_.name)) {
          pop_until(*it);
          return;
        }
      }
    }
    const Tag tag = token_.tag;
    switch (tag) {
      case Tag::body:
      case Tag::html:
        return;
      case Tag::br:  // read as <br>
        reconstruct_formatting();
        insert_element(Tag::br, nullptr, false);
        return;
      case Tag::p:
        if (in_scope(Tag::p, Scope::button))
          pop_until_tag(Tag::p);
        else
          insert_element(Tag::p, nullptr, false);  // "</p>" alone still ends a paragraph
        return;
      case Tag::li:
        if (in_scope(Tag::li, Scope::list_item)) pop_until_tag(Tag::li);
        return;
      case Tag::h1:
      case Tag::h2:
      case Tag::h3:
      case Tag::h4:
      case Tag::h5:
      case Tag::h6: {
        const auto heading = [&](NodeId id) {
          return is_heading(node(id).tag) && !node(id).foreign;
        };
        if (in_scope(heading, Scope::normal)) {
          while (!heading(current())) pop();
          pop();
        }
        return;
      }
      case Tag::table:
      case Tag::tbody:
      case Tag::tfoot:
      case Tag::thead:
      case Tag::tr:
      case Tag::td:
      case Tag::th:
      case Tag::caption:
        if (in_scope(tag, Scope::table)) pop_until_tag(tag);
        return;
      case Tag::select:
        if (in_scope(tag, Scope::select)) pop_until_tag(tag);
        return;
      case Tag::form: {
        // Ends the form alone: what was opened inside it stays open, as in browsers.
        const NodeId form = std::exchange(form_, Document::kRoot);
        if (form && node(form).open && in_scope([&](NodeId id) { return id == form; }))
          remove_open(form);
        return;
      }
      default:
        break;
    }
    if (has_flag(tag, flag::kFormatting)) {
      if (const NodeId element = formatting_element(tag)) return close_formatting(element);
    } else if (has_flag(tag, flag::kSpecial)) {
      if (in_scope(tag)) pop_until_tag(tag);
      return;
    }
    // Any other end tag closes the nearest element of its name, unless a special element
    // comes first.
    for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
      const Node& n = node(*it);
      const bool same =
          !n.foreign && n.tag == tag &&
          (tag != Tag::unknown || equals_ignoring_case(doc_.view(n.data), token_.name));
      if (same) {
        pop_until(*it);
        return;
      }
      if (is_special(*it)) return;
    }
  }

  Document doc_;
  Tokenizer tokenizer_;
  Token token_;
  std::vector<NodeId> open_;  // the stack of open elements
  std::array<std::uint32_t, static_cast<std::size_t>(Tag::xmp) + 1> open_count_{};  // by tag
  std::vector<NodeId> formatting_;  // open formatting elements and markers, oldest first
  NodeId html_ = 0, head_ = 0;
  NodeId form_ = 0;  // the form that new controls belong to, until its end tag
  Phase phase_ = Phase::before_head;
  NodeId last_text_ = Document::kRoot;  // the text node text may still be added to
  bool skip_newline_ = false;           // a newline right after <pre> is not content
  bool foster_ = false;                 // misplaced in a table: insert before it
};

Document parse(std::string_view html) { return TreeBuilder(html).run(); }

}  // namespace markdown::html
