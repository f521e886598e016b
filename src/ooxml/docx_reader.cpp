/*
 * Reads the main part of a .docx package with an XML event handler and hands each body paragraph's
 * text to a callback. DocumentHandler chooses each element's role from its parent's role. Only the
 * first body is followed, and only paragraphs directly under it collect text. Inside a paragraph,
 * runs are read even when they sit in wrappers, up to a fixed nesting depth. A paragraph's buffer
 * is cleared when it opens and passed on when it closes.
 */
#include "ooxml/docx_reader.hpp"

#include "ooxml/errors.hpp"

namespace ooxml {
namespace {

class DocumentHandler : public xml::Handler {
 public:
  explicit DocumentHandler(const std::function<void(std::string_view)>& on_paragraph)
      : on_paragraph_(on_paragraph) {}

  bool saw_body() const { return saw_body_; }

  int start(int parent, std::string_view name, const xml::Attributes&) override {
    switch (parent) {
      case kDocument:
        return kRoot;
      case kRoot:
        if (name != "body" || saw_body_) return kSkip;
        saw_body_ = true;
        return kBody;
      case kBody:
        if (name != "p") return kSkip;
        paragraph_.clear();
        return kParagraph;
      case kParagraph:
      case kWrapper:
        return paragraph_child(name);
      case kRun:
        return run_child(name);
      default:
        return kSkip;
    }
  }

  void end(int role) override {
    // The counter is never reset, so it must fall as each wrapper closes. Without this, wrappers
    // across the whole document would add up to the limit, and later ones would be skipped.
    if (role == kWrapper) --wrapper_depth_;
    if (role == kParagraph) on_paragraph_(paragraph_);
  }

  void text(int role, std::string_view data) override {
    if (role == kText) paragraph_ += data;
  }

 private:
  enum Role { kRoot = 2, kBody, kParagraph, kWrapper, kRun, kText };
  // Wrappers nested deeper than any real document does are not followed.
  static constexpr int kMaxWrapperDepth = 32;

  // Runs may sit in wrappers (hyperlinks, simple fields, smart tags, content
  // controls, insertions); deletions and properties hold no visible text.
  int paragraph_child(std::string_view name) {
    if (name == "r") return kRun;
    if ((name == "hyperlink" || name == "fldSimple" || name == "smartTag" || name == "ins" ||
         name == "sdt" || name == "sdtContent" || name == "customXml") &&
        wrapper_depth_ < kMaxWrapperDepth) {
      ++wrapper_depth_;
      return kWrapper;
    }
    return kSkip;
  }

  int run_child(std::string_view name) {
    if (name == "t") return kText;
    // Tabs, breaks and non-breaking hyphens are written as their element opens, and the element
    // then goes the way of any other non-text child.
    if (name == "tab" || name == "ptab") {
      paragraph_ += '\t';
    } else if (name == "br" || name == "cr") {
      paragraph_ += '\n';
    } else if (name == "noBreakHyphen") {
      paragraph_ += '-';
    }
    return kSkip;
  }

  // Held by reference, so the callback must outlive the handler, as it does within
  // read_docx_paragraphs.
  const std::function<void(std::string_view)>& on_paragraph_;
  std::string paragraph_;
  int wrapper_depth_ = 0;
  bool saw_body_ = false;
};

}  // namespace

void read_docx_paragraphs(std::string_view bytes,
                          const std::function<void(std::string_view)>& on_paragraph,
                          Limits limits) {
  Package package(bytes, limits);
  std::string main_part = package.main_part();
  DocumentHandler handler(on_paragraph);
  package.parse_part(main_part, handler);
  if (!handler.saw_body()) {
    throw Error(ErrorKind::malformed_part, main_part + " has no document body");
  }
}

}  // namespace ooxml
