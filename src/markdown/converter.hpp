#pragma once

#include <string>
#include <string_view>

namespace markdown {

// How the converter writes what has more than one Markdown form. Headings are always ATX ("# x").
struct Options {
  // Bullet characters of unordered lists, taken in turn by list depth; each one of "*", "+", "-".
  std::string bullets = "*+-";
};

// Converts an HTML document or fragment to CommonMark (pipe tables as in GitHub's dialect).
// Scripts, styles, templates and comments are dropped and white space collapses as a browser
// would. `html` is read as UTF-8; bytes that are not well-formed UTF-8 become U+FFFD.
// Pure function: safe to call from any thread at once. Throws std::invalid_argument for
// bullets outside "*+-", and std::bad_alloc when memory runs out.
std::string convert(std::string_view html, const Options& options = {});

}  // namespace markdown
