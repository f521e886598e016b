#pragma once

#include "markdown/html_tag.hpp"

namespace markdown {

// What an element is to the converter.
enum class Role {
  dropped,
  block,
  heading,
  list,
  item,
  quote,
  pre,
  rule,
  table,
  line_break,
  image,
  code,
  link,
  emphasis,
  strong,
  plain
};

// The role of an element by its tag; unknown elements are plain inline containers.
Role role_of(html::Tag tag);

}  // namespace markdown
