/*
 * Reads a spreadsheet package. The constructor parses the workbook part for its date system and
 * worksheet list, then the shared strings and styles parts that every later cell needs.
 * for_each_row parses one worksheet with SheetHandler. SheetHandler gathers each row's cells,
 * turns each into text through Workbook::cell_value, and calls the callback when the row ends,
 * first sending empty rows for any row numbers the sheet skipped. Shared and inline strings use
 * the same StringItem roles, so both read rich text alike.
 */
#include "ooxml/xlsx_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <map>

#include "ooxml/errors.hpp"

namespace ooxml {
namespace {

constexpr long kMaxRows = 1048576;  // the format's own limit

// Accepts only a text that is wholly a base-10 long: "12" gives 12, while "", "+5", "12a" or an
// overflow give fallback.
long parse_long(std::string_view text, long fallback) {
  long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : fallback;
}

// "AB12" -> 28 (1-based column); 0 when the reference has no letters.
long column_of(std::string_view reference) {
  long column = 0;
  // Letters count in base 26 with no zero digit, so "XFD" gives 24*676 + 6*26 + 4 = 16384; the
  // first non-letter ends the loop.
  for (char c : reference) {
    if (c >= 'A' && c <= 'Z') {
      column = column * 26 + (c - 'A' + 1);
    } else if (c >= 'a' && c <= 'z') {
      column = column * 26 + (c - 'a' + 1);
    } else {
      break;
    }
    // Stopping past a million keeps column * 26 within long for any run of letters.
    if (column > 1'000'000) break;
  }
  return column;
}

// Roles of a shared or inline string's elements, the same in every handler
// here; each handler numbers its own roles from kOwnRoles on.
enum StringRole { kItem = 2, kItemRun, kItemText, kOwnRoles };

// Text of a shared or inline string: plain <t>, or the first <t> of each
// rich-text run; phonetic hints (<rPh>) are not part of the text.
struct StringItem {
  std::string text;
  bool saw_run_text = false;

  // The role of a child of an element of `parent`, one of the StringRoles.
  int child(int parent, std::string_view name) {
    // Every t directly under the item is appended, while an r gives only its first t; rPh and any
    // other child get kSkip and stay unseen.
    if (parent == kItem) {
      if (name == "t") return kItemText;
      if (name != "r") return xml::Handler::kSkip;
      saw_run_text = false;
      return kItemRun;
    }
    if (parent == kItemRun && name == "t" && !saw_run_text) {
      saw_run_text = true;
      return kItemText;
    }
    return xml::Handler::kSkip;
  }
};

// The workbook part: its date system and its sheets (name, relationship id).
class WorkbookHandler : public xml::Handler {
 public:
  bool date1904 = false;
  // (name, r:id) in workbook order, chart sheets included; the constructor filters them.
  std::vector<std::pair<std::string, std::string>> sheets;

  int start(int parent, std::string_view name, const xml::Attributes& attributes) override {
    if (parent == kDocument) return kRoot;
    if (parent == kRoot && name == "workbookPr" && !saw_properties_) {
      saw_properties_ = true;
      std::string_view value = attributes.get("date1904");
      // Only "1" or "true" select the 1904 system; a missing attribute gives false.
      date1904 = value == "1" || value == "true";
    } else if (parent == kRoot && name == "sheets" && !saw_sheets_) {
      saw_sheets_ = true;
      return kSheets;
    } else if (parent == kSheets && name == "sheet") {
      sheets.emplace_back(attributes.get("name"), attributes.relationship_id());
    }
    return kSkip;
  }
  void end(int) override {}
  void text(int, std::string_view) override {}

 private:
  enum Role { kRoot = 2, kSheets };
  bool saw_properties_ = false, saw_sheets_ = false;
};

class SharedStringsHandler : public xml::Handler {
 public:
  explicit SharedStringsHandler(std::vector<std::string>& strings) : strings_(strings) {}

  int start(int parent, std::string_view name, const xml::Attributes&) override {
    if (parent == kDocument) return kRoot;
    if (parent != kRoot) return item_.child(parent, name);
    if (name != "si") return kSkip;
    item_.text.clear();
    return kItem;
  }
  void end(int role) override {
    // Every si is pushed, empty ones too, so a shared string index matches its position.
    if (role == kItem) strings_.push_back(item_.text);
  }
  void text(int role, std::string_view data) override {
    if (role == kItemText) item_.text += data;
  }

 private:
  static constexpr int kRoot = kOwnRoles;
  std::vector<std::string>& strings_;
  StringItem item_;
};

// The styles part: custom number formats and the number format of each cell
// format, classified once both are known.
class StylesHandler : public xml::Handler {
 public:
  // Classification waits until the whole part is read, so numFmts may come before or after
  // cellXfs; an id with no custom format passes "" as its code.
  std::vector<DateStyle> cell_styles() const {
    std::vector<DateStyle> styles;
    for (long id : format_ids_) {
      auto custom = custom_formats_.find(id);
      styles.push_back(classify_number_format(
          static_cast<int>(id), custom == custom_formats_.end() ? "" : custom->second));
    }
    return styles;
  }

  int start(int parent, std::string_view name, const xml::Attributes& attributes) override {
    if (parent == kDocument) return kRoot;
    if (parent == kRoot && name == "numFmts" && !saw_formats_) {
      saw_formats_ = true;
      return kFormats;
    }
    if (parent == kRoot && name == "cellXfs" && !saw_cell_formats_) {
      saw_cell_formats_ = true;
      return kCellFormats;
    }
    if (parent == kFormats && name == "numFmt") {
      custom_formats_[parse_long(attributes.get("numFmtId"), -1)] =
          std::string(attributes.get("formatCode"));
    } else if (parent == kCellFormats && name == "xf") {
      // An xf's position is its style index; a missing or unparsable numFmtId counts as 0.
      format_ids_.push_back(parse_long(attributes.get("numFmtId"), 0));
    }
    return kSkip;
  }
  void end(int) override {}
  void text(int, std::string_view) override {}

 private:
  enum Role { kRoot = 2, kFormats, kCellFormats };
  std::map<long, std::string> custom_formats_;
  std::vector<long> format_ids_;
  bool saw_formats_ = false, saw_cell_formats_ = false;
};

}  // namespace

// A worksheet, row by row: each row is handed on when it ends.
class Workbook::SheetHandler : public xml::Handler {
 public:
  SheetHandler(const Workbook& workbook, const std::string& part,
               const std::function<void(const Row&)>& on_row)
      : workbook_(workbook), part_(part), on_row_(on_row) {}

  int start(int parent, std::string_view name, const xml::Attributes& attributes) override {
    switch (parent) {
      case kDocument:
        return kRoot;
      case kRoot:
        if (name != "sheetData" || saw_data_) return kSkip;
        saw_data_ = true;
        return kData;
      case kData:
        if (name != "row") return kSkip;
        start_row(attributes);
        return kRow;
      case kRow:
        if (name != "c") return kSkip;
        start_cell(attributes);
        return kCell;
      case kCell:
        // Only the first v and first is of a cell are read; emplace marks each present even if its
        // text stays empty.
        if (name == "v" && !cell_.value) {
          cell_.value.emplace();
          return kValue;
        }
        if (name == "is" && !cell_.inline_string) {
          cell_.inline_string.emplace();
          item_.text.clear();
          return kItem;
        }
        return kSkip;
      default:
        // Children of an inline string's is element take the StringItem roles.
        return item_.child(parent, name);
    }
  }

  void end(int role) override {
    if (role == kItem) {
      cell_.inline_string = item_.text;
    } else if (role == kCell) {
      // The column is kept beside the value so end_row can order the cells.
      cells_.emplace_back(cell_column_, workbook_.cell_value(cell_, part_));
    } else if (role == kRow) {
      end_row();
    }
  }

  void text(int role, std::string_view data) override {
    if (role == kValue) {
      *cell_.value += data;
    } else if (role == kItemText) {
      item_.text += data;
    }
  }

 private:
  enum Role { kRoot = kOwnRoles, kData, kRow, kCell, kValue };

  // Rows the sheet leaves out come first, as empty rows.
  void start_row(const xml::Attributes& attributes) {
    // A row without r, or with an unparsable one, takes the next expected number.
    long number = parse_long(attributes.get("r"), next_row_);
    if (number < 1 || number > kMaxRows) {
      throw Error(ErrorKind::malformed_part,
                  part_ + " has a row numbered " + std::to_string(number));
    }
    // Emptied first so the filler rows sent below carry no cells.
    row_.clear();
    // With next_row_ at 1 and r="3", rows 1 and 2 go out empty and next_row_ becomes 4; a number
    // at or below one already passed sends no filler and leaves next_row_ as it is.
    for (; next_row_ < number; ++next_row_) on_row_(row_);
    next_row_ = std::max(next_row_, number + 1);
    cells_.clear();
    column_ = 0;
    sorted_ = true;
  }

  void start_cell(const xml::Attributes& attributes) {
    long given = column_of(attributes.get("r"));
    // A cell without a letter reference follows the previous one: after B1 it gets column 3.
    cell_column_ = given > 0 ? given : column_ + 1;
    // Stays true only while columns strictly rise; a repeat or step back makes end_row sort, and
    // the stable sort keeps document order within a column.
    sorted_ = sorted_ && cell_column_ > column_;
    column_ = cell_column_;
    cell_.type = attributes.get("t");
    cell_.style = attributes.get("s");
    cell_.value.reset();
    cell_.inline_string.reset();
  }

  void end_row() {
    if (!sorted_) {
      std::stable_sort(cells_.begin(), cells_.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    // Only written cells appear; a skipped column leaves no gap in the Row.
    for (auto& cell : cells_) row_.push_back(std::move(cell.second));
    on_row_(row_);
  }

  const Workbook& workbook_;
  const std::string& part_;
  const std::function<void(const Row&)>& on_row_;
  bool saw_data_ = false;
  long next_row_ = 1;
  Row row_;
  std::vector<std::pair<long, std::optional<std::string>>> cells_;
  long column_ = 0, cell_column_ = 0;
  bool sorted_ = true;
  RawCell cell_;
  StringItem item_;
};

Workbook::Workbook(std::string_view bytes, Limits limits) : package_(bytes, limits) {
  std::string workbook_part = package_.main_part();
  WorkbookHandler workbook;
  package_.parse_part(workbook_part, workbook);
  auto rels = package_.relationships(workbook_part);
  date1904_ = workbook.date1904;

  // Each listed sheet must have a relationship; one whose type does not end in "/worksheet" is
  // skipped.
  for (auto& [name, id] : workbook.sheets) {
    const Relationship* rel = find_by_id(rels, id);
    if (!rel) {
      throw Error(ErrorKind::malformed_part,
                  workbook_part + " names sheet '" + name + "' without a relationship");
    }
    // The size check keeps substr in range, since "/worksheet" is ten characters.
    if (rel->type.size() < 10 || rel->type.substr(rel->type.size() - 10) != "/worksheet") continue;
    // names_ and sheet_parts_ are pushed together, so one index serves both.
    names_.push_back(std::move(name));
    sheet_parts_.push_back(rel->target);
  }
  // Both parts are optional; without styles, cell_styles_ stays empty and no cell is read as a
  // date.
  if (const Relationship* rel = find_by_type(rels, "sharedStrings")) {
    SharedStringsHandler strings(shared_strings_);
    package_.parse_part(rel->target, strings);
  }
  if (const Relationship* rel = find_by_type(rels, "styles")) {
    StylesHandler styles;
    package_.parse_part(rel->target, styles);
    cell_styles_ = styles.cell_styles();
  }
}

std::optional<std::string> Workbook::cell_value(const RawCell& cell,
                                                const std::string& part) const {
  const std::string& type = cell.type;
  // An inlineStr cell gives its is text whether or not it also has a v, and nothing when it has no
  // is.
  if (type == "inlineStr") return cell.inline_string;
  if (!cell.value) return std::nullopt;  // empty, or a formula never calculated
  std::string_view value = *cell.value;
  if (type == "s") {
    // The -1 fallback makes an unparsable index fail the range check below.
    long index = parse_long(value, -1);
    if (index < 0 || static_cast<std::size_t>(index) >= shared_strings_.size()) {
      throw Error(ErrorKind::malformed_part,
                  part + " refers to shared string " + std::string(value) + " that does not exist");
    }
    return shared_strings_[static_cast<std::size_t>(index)];
  }
  // Formula strings, errors and date texts are passed as written.
  if (type == "str" || type == "e" || type == "d") return std::string(value);
  if (type == "b") return std::string(value == "1" || value == "true" ? "True" : "False");
  // From here the value is read as a number; an empty one gives nothing.
  if (value.empty()) return std::nullopt;
  // A style index outside cellXfs, or one not classed as a date, skips date handling.
  long style = parse_long(cell.style, 0);
  if (style >= 0 && static_cast<std::size_t>(style) < cell_styles_.size() &&
      cell_styles_[static_cast<std::size_t>(style)] != DateStyle::none) {
    char* end = nullptr;
    std::string raw(value);
    double serial = std::strtod(raw.c_str(), &end);
    // Only a value that strtod consumes completely is taken as a serial; if serial_date_text gives
    // nothing, the number text is used.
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
  // With repeated names, the first match wins.
  auto found = std::find(names_.begin(), names_.end(), sheet_name);
  if (found == names_.end()) {
    throw Error(ErrorKind::missing_part, "the workbook has no worksheet '" + sheet_name + "'");
  }
  const std::string& part = sheet_parts_[static_cast<std::size_t>(found - names_.begin())];
  SheetHandler sheet(*this, part, on_row);
  package_.parse_part(part, sheet);
}

}  // namespace ooxml
