#pragma once

// Presentation (.pptx) reader: the slides in presentation order with the texts
// of their shapes and notes.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ooxml/package.hpp"

namespace ooxml {

struct Slide {
  // Texts of the shapes placed directly on the slide that have a text frame,
  // in the slide's order; members of a group are not visited. Paragraphs are
  // joined with "\n", a line break inside one is "\n".
  std::vector<std::string> shape_texts;
  // Text of the notes page's body text frame; nothing when the slide has no
  // notes page or the page has no body text frame.
  std::optional<std::string> notes_text;
};

// Calls `on_slide` with each slide of the presentation in `bytes`, in order,
// as it is read; one slide is held at a time. Throws ooxml::Error.
void read_pptx_slides(std::string_view bytes, const std::function<void(const Slide&)>& on_slide,
                      Limits limits = {});

}  // namespace ooxml
