#pragma once

// Spreadsheet (.xlsx) reader: the sheets in workbook order and, for each, its
// rows in order with the text of every cell.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ooxml/cell_value.hpp"
#include "ooxml/package.hpp"

namespace ooxml {

// Reads a workbook in memory, one sheet at a time and each sheet row by row
// as it inflates. Not thread-safe. `bytes` must outlive the workbook.
// Failures throw ooxml::Error.
class Workbook {
 public:
  // The cells of one row in column order: the cell's value as text, or
  // nothing for an empty cell. Texts (shared, inline, rich) are taken as
  // written; numbers lose a needless ".0"; dates take ISO form; booleans are
  // "True" or "False"; formulas give their cached value.
  using Row = std::vector<std::optional<std::string>>;

  // Opens the package and reads its workbook, shared strings and styles.
  explicit Workbook(std::string_view bytes, Limits limits = {});

  // Worksheet names in workbook order (chart sheets hold no cells and are left out).
  const std::vector<std::string>& sheet_names() const { return names_; }

  // Calls `on_row` for every row from the first to the last that the sheet
  // holds; a row the sheet leaves out comes as an empty row.
  void for_each_row(const std::string& sheet_name, const std::function<void(const Row&)>& on_row);

 private:
  class SheetHandler;
  // What a cell holds as written: its attributes t and s, and the texts of
  // its first <v> and first <is>, each present or not.
  struct RawCell {
    std::string type, style;
    std::optional<std::string> value, inline_string;
  };
  std::optional<std::string> cell_value(const RawCell& cell, const std::string& part) const;

  Package package_;
  std::vector<std::string> names_;
  std::vector<std::string> sheet_parts_;  // parallel to names_
  std::vector<std::string> shared_strings_;
  std::vector<DateStyle> cell_styles_;  // by cell format (xf) index
  bool date1904_ = false;
};

}  // namespace ooxml
