/*
 * Maps element names to Tag values and gives each Tag its parser flags and text mode. kTags holds
 * one TagInfo per Tag, indexed by the Tag's numeric value. A hash table of slots, built at compile
 * time, points back into kTags. tag_from_name lowercases the name, hashes it the same way and
 * probes the table. tag_info is a plain array lookup.
 */
#include "markdown/html_tag.hpp"

#include <algorithm>
#include <array>

namespace markdown::html {

namespace {

using namespace flag;
// Blocks are special elements whose start tag also ends an open p.
constexpr std::uint16_t kBlock = kSpecial | kClosesP;
// Headings are blocks whose start tag also ends open SVG or MathML.
constexpr std::uint16_t kHeading = kBlock | kBreakout;
// Formatting elements that reopen after misnesting and also end open SVG or MathML.
constexpr std::uint16_t kStyle = kFormatting | kBreakout;
// Cells and the like bound the scope search, and their marker keeps formatting opened outside from
// reopening inside.
constexpr std::uint16_t kCell = kSpecial | kScope | kMarker;
constexpr std::uint16_t kHeadVoid = kSpecial | kVoid | kHead;
// Shorthand for the common text mode, to keep the table rows short.
constexpr TextMode M = TextMode::markup;

// In the order of Tag.
constexpr TagInfo kTags[] = {
    {"", 0, M},
    {"a", kFormatting, M},
    {"address", kBlock, M},
    {"applet", kCell, M},
    {"area", kSpecial | kVoid, M},
    {"article", kBlock, M},
    {"aside", kBlock, M},
    {"b", kStyle, M},
    {"base", kHeadVoid, M},
    {"basefont", kHeadVoid, M},
    {"bgsound", kHeadVoid, M},
    {"big", kStyle, M},
    {"blockquote", kBlock | kBreakout, M},
    {"body", kSpecial | kBreakout, M},
    {"br", kSpecial | kVoid | kBreakout, M},
    {"button", kSpecial, M},
    {"canvas", 0, M},
    {"caption", kCell, M},
    {"center", kBlock | kBreakout, M},
    {"code", kStyle, M},
    {"col", kSpecial | kVoid, M},
    {"colgroup", kSpecial | kVoid, M},  // holds only col elements, which go in the table instead
    {"dd", kBlock | kImpliedEnd | kBreakout, M},
    {"details", kBlock, M},
    {"dialog", kBlock, M},
    {"dir", kBlock, M},
    {"div", kBlock | kBreakout, M},
    {"dl", kBlock | kBreakout, M},
    {"dt", kBlock | kImpliedEnd | kBreakout, M},
    {"em", kStyle, M},
    {"embed", kSpecial | kVoid | kBreakout, M},
    {"fieldset", kBlock, M},
    {"figcaption", kBlock, M},
    {"figure", kBlock, M},
    {"font", kFormatting, M},
    {"footer", kBlock, M},
    {"form", kBlock, M},
    {"frame", kSpecial | kVoid, M},
    {"frameset", kSpecial, M},
    {"h1", kHeading, M},
    {"h2", kHeading, M},
    {"h3", kHeading, M},
    {"h4", kHeading, M},
    {"h5", kHeading, M},
    {"h6", kHeading, M},
    {"head", kSpecial | kBreakout, M},
    {"header", kBlock, M},
    {"hgroup", kBlock, M},
    {"hr", kBlock | kVoid | kBreakout, M},
    {"html", kSpecial | kScope, M},
    {"i", kStyle, M},
    {"iframe", kSpecial, TextMode::rawtext},
    {"image", kVoid, M},
    {"img", kSpecial | kVoid | kBreakout, M},
    {"input", kSpecial | kVoid, M},
    {"kbd", 0, M},
    {"keygen", kSpecial | kVoid, M},
    {"legend", 0, M},
    {"li", kBlock | kImpliedEnd | kBreakout, M},
    {"link", kHeadVoid, M},
    {"listing", kBlock | kBreakout, M},
    {"main", kBlock, M},
    {"marquee", kCell, M},
    {"math", 0, M},
    {"menu", kBlock | kBreakout, M},
    {"meta", kHeadVoid | kBreakout, M},
    {"nav", kBlock, M},
    {"nobr", kStyle, M},
    {"noembed", kSpecial, TextMode::rawtext},
    {"noframes", kSpecial | kHead, TextMode::rawtext},
    {"noscript", kSpecial | kHead, TextMode::rawtext},  // as read with scripts enabled
    {"object", kCell, M},
    {"ol", kBlock | kBreakout, M},
    {"optgroup", kImpliedEnd, M},
    {"option", kImpliedEnd, M},
    {"p", kBlock | kImpliedEnd | kBreakout, M},
    {"param", kSpecial | kVoid, M},
    {"plaintext", kBlock, TextMode::plaintext},
    {"pre", kBlock | kBreakout, M},
    {"rb", kImpliedEnd, M},
    {"rp", kImpliedEnd, M},
    {"rt", kImpliedEnd, M},
    {"rtc", kImpliedEnd, M},
    {"ruby", kBreakout, M},
    {"s", kStyle, M},
    {"samp", 0, M},
    {"script", kSpecial | kHead, TextMode::script},
    {"search", kBlock, M},
    {"section", kBlock, M},
    {"select", kSpecial, M},
    {"small", kStyle, M},
    {"source", kSpecial | kVoid, M},
    {"span", kBreakout, M},
    {"strike", kStyle, M},
    {"strong", kStyle, M},
    {"style", kSpecial | kHead, TextMode::rawtext},
    {"sub", kBreakout, M},
    {"summary", kBlock, M},
    {"sup", kBreakout, M},
    {"svg", 0, M},
    {"table", kBlock | kScope | kTableContext | kBreakout, M},
    {"tbody", kSpecial | kTableContext, M},
    {"td", kCell, M},
    {"template", kSpecial | kScope | kMarker | kHead, M},
    {"textarea", kSpecial, TextMode::rcdata},
    {"tfoot", kSpecial | kTableContext, M},
    {"th", kCell, M},
    {"thead", kSpecial | kTableContext, M},
    {"title", kSpecial | kHead, TextMode::rcdata},
    {"tr", kSpecial | kTableContext, M},
    {"track", kSpecial | kVoid, M},
    {"tt", kStyle, M},
    {"u", kStyle, M},
    {"ul", kBlock | kBreakout, M},
    {"var", kBreakout, M},
    {"wbr", kSpecial | kVoid, M},
    {"xmp", kBlock, TextMode::rawtext},
};

// Needs one entry per Tag, so tag_info can index by Tag value without going out of bounds.
static_assert(std::size(kTags) == static_cast<std::size_t>(Tag::xmp) + 1);
// Tag is alphabetical, so a sorted table catches a row inserted in the wrong place; the empty name
// of unknown sorts first.
static_assert(std::is_sorted(std::begin(kTags), std::end(kTags),
                             [](const TagInfo& a, const TagInfo& b) { return a.name < b.name; }),
              "in the order of Tag");

// No longer name can match, which lets tag_from_name lowercase into a fixed buffer of this size.
constexpr std::size_t kLongestName = 10;  // "blockquote", "figcaption"

// Names are found by hashing: an open-addressed table built at compile time.
constexpr std::uint32_t hash_step(std::uint32_t hash, char c) {
  // Each byte is mixed in by xor and then a multiply; NameTable and tag_from_name must hash
  // identically, or lookups miss.
  return (hash ^ static_cast<unsigned char>(c)) * 16777619u;
}
// Fewer than a quarter of the slots are used, so probe chains stay short and always reach a free
// slot.
constexpr std::size_t kSlots = 512;

// Inserts every tag except unknown with linear probing; slot value 0 means free, which is why
// unknown (0) is never stored.
struct NameTable {
  std::array<std::uint8_t, kSlots> slots{};  // Tag values; 0 is a free slot
  constexpr NameTable() {
    for (std::size_t t = 1; t < std::size(kTags); ++t) {
      // Same seed as in tag_from_name.
      std::uint32_t hash = 2166136261u;
      for (const char c : kTags[t].name) hash = hash_step(hash, c);
      std::size_t slot = hash % kSlots;
      while (slots[slot] != 0) slot = (slot + 1) % kSlots;
      // Fits in a byte because Tag's underlying type is uint8_t.
      slots[slot] = static_cast<std::uint8_t>(t);
    }
  }
};
// Built during compilation, so lookups never wait for setup.
constexpr NameTable kNames;

// Inline, as names are short and a library call would cost more than the comparison.
bool same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace

// For example, "DIV" becomes "div", its hash picks a slot, and probing walks on until a stored
// name equals "div" or a free slot ends the search.
Tag tag_from_name(std::string_view name) {
  // Also guards the fixed-size lower buffer against overflow.
  if (name.empty() || name.size() > kLongestName) return Tag::unknown;
  std::array<char, kLongestName> lower;
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    // Only ASCII letters are folded; other bytes stay as they are and can never match a known
    // name.
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
    hash = hash_step(hash, lower[i]);
  }
  const std::string_view key(lower.data(), name.size());
  // Names are compared as well, since different names can share a probe chain; the chain ends at
  // the first free slot.
  for (std::size_t slot = hash % kSlots; kNames.slots[slot] != 0; slot = (slot + 1) % kSlots)
    if (same(kTags[kNames.slots[slot]].name, key)) return static_cast<Tag>(kNames.slots[slot]);
  return Tag::unknown;
}

// In bounds for every Tag value because of the size assertion.
const TagInfo& tag_info(Tag tag) { return kTags[static_cast<std::size_t>(tag)]; }

}  // namespace markdown::html
