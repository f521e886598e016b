/*
 * Sorts each HTML tag into one of the converter's roles with a single switch; any tag not listed,
 * including Tag::unknown, falls to plain, so its content is treated as an inline container.
 */
#include "markdown/element_role.hpp"

namespace markdown {

Role role_of(html::Tag tag) {
  using html::Tag;
  switch (tag) {
    // These tags map to dropped. Head and select are among them, next to the script-like ones.
    case Tag::head:
    case Tag::script:
    case Tag::style:
    case Tag::template_:
    case Tag::noscript:
    case Tag::iframe:
    case Tag::svg:
    case Tag::select:
    case Tag::object:
    case Tag::canvas:
      return Role::dropped;
    case Tag::html:
    case Tag::body:
    case Tag::p:
    case Tag::div:
    case Tag::address:
    case Tag::article:
    case Tag::aside:
    case Tag::center:
    case Tag::dd:
    case Tag::details:
    case Tag::dl:
    case Tag::dt:
    case Tag::fieldset:
    case Tag::figcaption:
    case Tag::figure:
    case Tag::footer:
    case Tag::form:
    case Tag::header:
    case Tag::hgroup:
    case Tag::legend:
    case Tag::main:
    case Tag::nav:
    case Tag::section:
    case Tag::summary:
    // Table sections, rows and cells count as plain blocks; only the table tag itself gets the
    // table role.
    case Tag::caption:
    case Tag::thead:
    case Tag::tbody:
    case Tag::tfoot:
    case Tag::tr:
    case Tag::td:
    case Tag::th:
      return Role::block;
    case Tag::h1:
    case Tag::h2:
    case Tag::h3:
    case Tag::h4:
    case Tag::h5:
    case Tag::h6:
      return Role::heading;
    case Tag::ul:
    case Tag::ol:
    case Tag::menu:
    case Tag::dir:
      return Role::list;
    case Tag::li:
      return Role::item;
    case Tag::blockquote:
      return Role::quote;
    // The legacy listing, xmp and plaintext elements share the role of pre.
    case Tag::pre:
    case Tag::listing:
    case Tag::xmp:
    case Tag::plaintext:
      return Role::pre;
    case Tag::hr:
      return Role::rule;
    case Tag::table:
      return Role::table;
    case Tag::br:
      return Role::line_break;
    case Tag::img:
      return Role::image;
    // Keyboard, sample and teletype text all take the code role, like code.
    case Tag::code:
    case Tag::kbd:
    case Tag::samp:
    case Tag::tt:
      return Role::code;
    case Tag::a:
      return Role::link;
    case Tag::em:
    case Tag::i:
      return Role::emphasis;
    case Tag::strong:
    case Tag::b:
      return Role::strong;
    default:
      return Role::plain;
  }
}

}  // namespace markdown
