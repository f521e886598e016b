/*
 * Reads each slide of a presentation package into a Slide and hands it to a callback.
 * PresentationHandler collects the slide relationship ids in order. Each id is resolved through
 * the main part's relationships, and the slide is parsed with SlideHandler, then its notes page,
 * if any, with NotesHandler. Both derive from ShapeTreeHandler, which walks root, cSld, spTree and
 * each sp, builds one Shape at a time and passes it to on_shape when the sp ends.
 */
#include "ooxml/pptx_reader.hpp"

#include "ooxml/errors.hpp"

namespace ooxml {
namespace {

// The relationship ids of the slides in presentation order.
class PresentationHandler : public xml::Handler {
 public:
  std::vector<std::string> slide_ids;

  int start(int parent, std::string_view name, const xml::Attributes& attributes) override {
    if (parent == kDocument) return kRoot;
    if (parent == kRoot && name == "sldIdLst" && !saw_list_) {
      saw_list_ = true;
      return kList;
    }
    // Each sldId appends its r:id in document order; returning kSkip keeps the parser out of its
    // children.
    if (parent == kList && name == "sldId") slide_ids.emplace_back(attributes.relationship_id());
    return kSkip;
  }
  void end(int) override {}
  void text(int, std::string_view) override {}

 private:
  // Own roles start at 2 so they never collide with kSkip (0) or kDocument (1).
  enum Role { kRoot = 2, kList };
  bool saw_list_ = false;
};

// The shape tree of a slide or a notes page (root, then the first cSld, then
// its first spTree) and the shapes on it. A DrawingML text body is its
// paragraphs joined with "\n"; a run's or field's first text, and breaks.
class ShapeTreeHandler : public xml::Handler {
 public:
  bool saw_tree() const { return saw_tree_; }

  int start(int parent, std::string_view name, const xml::Attributes& attributes) override {
    switch (parent) {
      case kDocument:
        return kRoot;
      case kRoot:
        return first(name, "cSld", saw_common_data_, kCommonData);
      case kCommonData:
        return first(name, "spTree", saw_tree_, kTree);
      case kTree:
        if (name != "sp") return kSkip;  // pictures, groups, connectors, frames
        // Reset for each sp so flags and text from the previous shape do not carry over.
        shape_ = Shape{};
        return kShape;
      case kShape:
        if (name == "txBody" && !shape_.has_body) {
          shape_.has_body = true;
          return kBody;
        }
        return first(name, "nvSpPr", shape_.saw_properties, kProperties);
      case kProperties:
        return first(name, "nvPr", shape_.saw_app_properties, kAppProperties);
      case kAppProperties:
        if (name != "ph" || shape_.saw_placeholder) return kSkip;
        shape_.saw_placeholder = true;
        // A ph without a type attribute gets "" here, so it does not count as a body placeholder.
        shape_.body_placeholder = attributes.get("type") == "body";
        return kSkip;
      case kBody:
        if (name != "p") return kSkip;
        // The separator goes before every paragraph but the first: paragraphs "a", "", "b" give
        // "a\n\nb".
        if (shape_.paragraphs++ > 0) shape_.text += '\n';
        return kParagraph;
      case kParagraph:
        if (name == "r" || name == "fld") {
          // Cleared for each run or field, so each one contributes only its first t.
          saw_run_text_ = false;
          return kRun;
        }
        // A break adds its newline where it sits, so run "x", br, run "y" give "x\ny".
        if (name == "br") shape_.text += '\n';
        return kSkip;
      case kRun:
        if (name != "t" || saw_run_text_) return kSkip;
        saw_run_text_ = true;
        return kRunText;
      default:
        return kSkip;
    }
  }

  void end(int role) override {
    // on_shape sees the shape only after its whole sp, so the body and placeholder flags are
    // final; the reference is non-const so a subclass may move the text out.
    if (role == kShape) on_shape(shape_);
  }

  void text(int role, std::string_view data) override {
    // Character data for one t can arrive in several pieces, so it is appended.
    if (role == kRunText) shape_.text += data;
  }

 protected:
  struct Shape {
    bool has_body = false;
    std::string text;  // of the text body, if it has one
    int paragraphs = 0;
    bool saw_properties = false, saw_app_properties = false, saw_placeholder = false;
    bool body_placeholder = false;  // a notes page's body text
  };
  virtual void on_shape(Shape& shape) = 0;

 private:
  enum Role {
    kRoot = 2,
    kCommonData,
    kTree,
    kShape,
    kProperties,
    kAppProperties,
    kBody,
    kParagraph,
    kRun,
    kRunText
  };

  // `role` for the first child named `wanted`; later ones are skipped.
  static int first(std::string_view name, std::string_view wanted, bool& seen, int role) {
    if (name != wanted || seen) return kSkip;
    seen = true;
    return role;
  }

  Shape shape_;
  bool saw_common_data_ = false, saw_tree_ = false, saw_run_text_ = false;
};

class SlideHandler : public ShapeTreeHandler {
 public:
  explicit SlideHandler(Slide& slide) : slide_(slide) {}

 private:
  void on_shape(Shape& shape) override {
    // Only shapes with a txBody give an entry, even when the text is empty; the text is moved
    // because the next sp resets the shape.
    if (shape.has_body) slide_.shape_texts.push_back(std::move(shape.text));
  }
  Slide& slide_;
};

// The first shape with a body placeholder decides the notes text.
class NotesHandler : public ShapeTreeHandler {
 public:
  explicit NotesHandler(std::optional<std::string>& notes) : notes_(notes) {}

 private:
  void on_shape(Shape& shape) override {
    // decided_ is set by the first body placeholder even without a txBody, so notes_ then stays
    // empty and later placeholders cannot supply text.
    if (decided_ || !shape.saw_placeholder || !shape.body_placeholder) return;
    decided_ = true;
    if (shape.has_body) notes_ = std::move(shape.text);
  }
  std::optional<std::string>& notes_;
  bool decided_ = false;
};

void require_tree(const ShapeTreeHandler& handler, const std::string& part) {
  if (!handler.saw_tree()) throw Error(ErrorKind::malformed_part, part + " has no shape tree");
}

}  // namespace

void read_pptx_slides(std::string_view bytes, const std::function<void(const Slide&)>& on_slide,
                      Limits limits) {
  Package package(bytes, limits);
  std::string presentation_part = package.main_part();
  PresentationHandler presentation;
  package.parse_part(presentation_part, presentation);
  auto rels = package.relationships(presentation_part);

  for (const auto& id : presentation.slide_ids) {
    const Relationship* rel = find_by_id(rels, id);
    if (!rel) {
      throw Error(ErrorKind::malformed_part,
                  presentation_part + " lists a slide without a relationship");
    }
    // A fresh Slide for each iteration, handed to on_slide after its notes are read and then
    // dropped, so only one slide is held at a time.
    Slide slide;
    SlideHandler slide_handler(slide);
    package.parse_part(rel->target, slide_handler);
    require_tree(slide_handler, rel->target);
    auto slide_rels = package.relationships(rel->target);
    // The notes page is read only when find_by_type matches a notesSlide relationship of the
    // slide; its text lands in slide.notes_text.
    if (const Relationship* notes = find_by_type(slide_rels, "notesSlide")) {
      NotesHandler notes_handler(slide.notes_text);
      package.parse_part(notes->target, notes_handler);
      require_tree(notes_handler, notes->target);
    }
    on_slide(slide);
  }
}

}  // namespace ooxml
