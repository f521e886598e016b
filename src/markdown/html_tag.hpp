#pragma once

// The HTML elements the parser or the converter treat in their own way, and what the parser
// needs to know of each. Constant tables: safe from any thread.

#include <cstdint>
#include <string_view>

namespace markdown::html {

// Known element names in alphabetical order; every other name is `unknown`.
// clang-format off
enum class Tag : std::uint8_t {
  unknown,
  a, address, applet, area, article, aside, b, base, basefont, bgsound, big, blockquote, body,
  br, button, canvas, caption, center, code, col, colgroup, dd, details, dialog, dir, div, dl,
  dt, em, embed, fieldset, figcaption, figure, font, footer, form, frame, frameset, h1, h2, h3,
  h4, h5, h6, head, header, hgroup, hr, html, i, iframe, image, img, input, kbd, keygen, legend,
  li, link, listing, main, marquee, math, menu, meta, nav, nobr, noembed, noframes, noscript,
  object, ol, optgroup, option, p, param, plaintext, pre, rb, rp, rt, rtc, ruby, s, samp, script,
  search, section, select, small, source, span, strike, strong, style, sub, summary, sup, svg,
  table, tbody, td, template_, textarea, tfoot, th, thead, title, tr, track, tt, u, ul, var, wbr,
  xmp
};
// clang-format on

// How the text inside an element is read up to its end tag.
enum class TextMode : std::uint8_t {
  markup,     // ordinary content: tags, comments and character references
  rawtext,    // only the end tag counts
  script,     // like rawtext, but "<!--" and "<script" hide an end tag as browsers do
  rcdata,     // only the end tag and character references count
  plaintext,  // everything to the end of the input is text
};

// Element categories of the tree builder, as bits of TagInfo::flags.
namespace flag {
inline constexpr std::uint16_t kVoid = 1 << 0;          // never has content or an end tag
inline constexpr std::uint16_t kSpecial = 1 << 1;       // stops the search of a stray end tag
inline constexpr std::uint16_t kFormatting = 1 << 2;    // reopened when closed by another element
inline constexpr std::uint16_t kClosesP = 1 << 3;       // a start tag that ends an open p
inline constexpr std::uint16_t kScope = 1 << 4;         // bounds the search for an open element
inline constexpr std::uint16_t kImpliedEnd = 1 << 5;    // may be closed without an end tag
inline constexpr std::uint16_t kMarker = 1 << 6;        // formatting outside does not reopen inside
inline constexpr std::uint16_t kTableContext = 1 << 7;  // misplaced content moves before the table
inline constexpr std::uint16_t kBreakout = 1 << 8;      // its start tag ends open SVG or MathML
inline constexpr std::uint16_t kHead = 1 << 9;          // belongs in head before the body starts
}  // namespace flag

struct TagInfo {
  std::string_view name;
  std::uint16_t flags;
  TextMode text;
};

// The tag named `name`, compared without regard to ASCII case.
Tag tag_from_name(std::string_view name);

// What the parser knows of `tag`.
const TagInfo& tag_info(Tag tag);

inline bool has_flag(Tag tag, std::uint16_t bits) { return (tag_info(tag).flags & bits) != 0; }

}  // namespace markdown::html
