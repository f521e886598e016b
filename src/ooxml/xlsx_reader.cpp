#include "ooxml/xlsx_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <map>

#include "ooxml/errors.hpp"
#include "ooxml/xml.hpp"

namespace ooxml {
namespace {

constexpr long kMaxRows = 1048576;  // the format's own limit

// Text of a shared or inline string: plain <t>, or the <t> of each rich-text
// run; phonetic hints (<rPh>) are not part of the text.
std::string string_item_text(const pugi::xml_node& item) {
  std::string text;
  for (pugi::xml_node node = item.first_child(); node; node = node.next_sibling()) {
    if (xml::is(node, "t")) {
      text += node.text().get();
    } else if (xml::is(node, "r")) {
      text += xml::child(node, "t").text().get();
    }
  }
  return text;
}

long parse_long(std::string_view text, long fallback) {
  long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : fallback;
}

// "AB12" -> 28 (1-based column); 0 when the reference has no letters.
long column_of(std::string_view reference) {
  long column = 0;
  for (char c : reference) {
    if (c >= 'A' && c <= 'Z') {
      column = column * 26 + (c - 'A' + 1);
    } else if (c >= 'a' && c <= 'z') {
      column = column * 26 + (c - 'a' + 1);
    } else {
      break;
    }
    if (column > 1'000'000) break;
  }
  return column;
}

}  // namespace

Workbook::Workbook(std::string_view bytes, Limits limits) : package_(bytes, limits) {
  std::string workbook_part = package_.main_part();
  auto workbook = package_.read_xml(workbook_part);
  auto rels = package_.relationships(workbook_part);

  pugi::xml_node root = workbook->root();
  std::string_view date1904 = xml::attribute(xml::child(root, "workbookPr"), "date1904");
  date1904_ = date1904 == "1" || date1904 == "true";

  for (pugi::xml_node sheet = xml::child(xml::child(root, "sheets"), "sheet"); sheet;
       sheet = sheet.next_sibling()) {
    if (!xml::is(sheet, "sheet")) continue;
    std::string name(xml::attribute(sheet, "name"));
    const Relationship* rel = find_by_id(rels, xml::relationship_id(sheet));
    if (!rel) {
      throw Error(ErrorKind::malformed_part,
                  workbook_part + " names sheet '" + name + "' without a relationship");
    }
    if (rel->type.size() < 10 || rel->type.substr(rel->type.size() - 10) != "/worksheet") continue;
    names_.push_back(std::move(name));
    sheet_parts_.push_back(rel->target);
  }
  if (const Relationship* rel = find_by_type(rels, "sharedStrings"))
    read_shared_strings(rel->target);
  if (const Relationship* rel = find_by_type(rels, "styles")) read_styles(rel->target);
}

void Workbook::read_shared_strings(const std::string& part) {
  auto strings = package_.read_xml(part);
  for (pugi::xml_node item = strings->root().first_child(); item; item = item.next_sibling()) {
    if (xml::is(item, "si")) shared_strings_.push_back(string_item_text(item));
  }
}

void Workbook::read_styles(const std::string& part) {
  auto styles = package_.read_xml(part);
  pugi::xml_node root = styles->root();
  std::map<long, std::string> custom_formats;
  for (pugi::xml_node format = xml::child(xml::child(root, "numFmts"), "numFmt"); format;
       format = format.next_sibling()) {
    if (!xml::is(format, "numFmt")) continue;
    custom_formats[parse_long(xml::attribute(format, "numFmtId"), -1)] =
        std::string(xml::attribute(format, "formatCode"));
  }
  for (pugi::xml_node xf = xml::child(xml::child(root, "cellXfs"), "xf"); xf;
       xf = xf.next_sibling()) {
    if (!xml::is(xf, "xf")) continue;
    long id = parse_long(xml::attribute(xf, "numFmtId"), 0);
    auto custom = custom_formats.find(id);
    cell_styles_.push_back(classify_number_format(
        static_cast<int>(id), custom == custom_formats.end() ? "" : custom->second));
  }
}

std::optional<std::string> Workbook::cell_value(const pugi::xml_node& cell,
                                                const std::string& part) const {
  std::string_view type = xml::attribute(cell, "t");
  if (type == "inlineStr") {
    pugi::xml_node inline_string = xml::child(cell, "is");
    if (!inline_string) return std::nullopt;
    return string_item_text(inline_string);
  }
  pugi::xml_node value_node = xml::child(cell, "v");
  if (!value_node) return std::nullopt;  // empty, or a formula never calculated
  std::string_view value = value_node.text().get();
  if (type == "s") {
    long index = parse_long(value, -1);
    if (index < 0 || static_cast<std::size_t>(index) >= shared_strings_.size()) {
      throw Error(ErrorKind::malformed_part,
                  part + " refers to shared string " + std::string(value) + " that does not exist");
    }
    return shared_strings_[static_cast<std::size_t>(index)];
  }
  if (type == "str" || type == "e" || type == "d") return std::string(value);
  if (type == "b") return std::string(value == "1" || value == "true" ? "True" : "False");
  if (value.empty()) return std::nullopt;
  long style = parse_long(xml::attribute(cell, "s"), 0);
  if (style >= 0 && static_cast<std::size_t>(style) < cell_styles_.size() &&
      cell_styles_[static_cast<std::size_t>(style)] != DateStyle::none) {
    char* end = nullptr;
    std::string raw(value);
    double serial = std::strtod(raw.c_str(), &end);
    if (end == raw.c_str() + raw.size()) {
      if (auto date =
              serial_date_text(serial, cell_styles_[static_cast<std::size_t>(style)], date1904_)) {
        return date;
      }
    }
  }
  return number_text(value);
}

void Workbook::for_each_row(const std::string& sheet_name,
                            const std::function<void(const Row&)>& on_row) {
  auto found = std::find(names_.begin(), names_.end(), sheet_name);
  if (found == names_.end()) {
    throw Error(ErrorKind::missing_part, "the workbook has no worksheet '" + sheet_name + "'");
  }
  const std::string& part = sheet_parts_[static_cast<std::size_t>(found - names_.begin())];
  auto sheet = package_.read_xml(part);
  pugi::xml_node data = xml::child(sheet->root(), "sheetData");

  Row row;
  std::vector<std::pair<long, std::optional<std::string>>> cells;
  long next_row = 1;
  for (pugi::xml_node row_node = data.first_child(); row_node; row_node = row_node.next_sibling()) {
    if (!xml::is(row_node, "row")) continue;
    long number = parse_long(xml::attribute(row_node, "r"), next_row);
    if (number < 1 || number > kMaxRows) {
      throw Error(ErrorKind::malformed_part,
                  part + " has a row numbered " + std::to_string(number));
    }
    row.clear();
    for (; next_row < number; ++next_row) on_row(row);
    next_row = std::max(next_row, number + 1);

    cells.clear();
    long column = 0;
    bool sorted = true;
    for (pugi::xml_node cell = row_node.first_child(); cell; cell = cell.next_sibling()) {
      if (!xml::is(cell, "c")) continue;
      long given = column_of(xml::attribute(cell, "r"));
      long this_column = given > 0 ? given : column + 1;
      sorted = sorted && this_column > column;
      column = this_column;
      cells.emplace_back(this_column, cell_value(cell, part));
    }
    if (!sorted) {
      std::stable_sort(cells.begin(), cells.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    for (auto& cell : cells) row.push_back(std::move(cell.second));
    on_row(row);
  }
}

}  // namespace ooxml
