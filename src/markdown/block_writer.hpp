#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace markdown {

// Writes blocks line by line under the prefixes of the open containers (block quotes and list
// items), with one blank line between blocks unless told to join them. One per conversion.
class BlockWriter {
 public:
  // Opens a container whose first line starts with `first` and every later line with `rest`.
  void open_container(std::string first, std::string rest, bool list_item);
  // Closes the innermost container. An empty list item still writes its marker.
  void close_container();
  // The next block goes on the next line, without the blank line that normally separates it.
  void join_next();
  // Writes one block whose lines are separated by '\n' (no final line break).
  void write_block(std::string_view lines);

  // Blocks written in the innermost container so far.
  std::size_t blocks_in_container() const;
  // True when the innermost container is a list item.
  bool in_list_item() const;
  // True when the next line written would be the marker line of a list item.
  bool at_list_marker() const;
  // Changes with every block written and every container opened: equal values mean nothing
  // was written in between at the same place.
  std::pair<std::size_t, std::size_t> position() const;

  // The document; the writer is spent afterwards.
  std::string finish();

 private:
  struct Container {
    std::string first, rest;
    bool list_item = false;
    bool started = false;
    std::size_t blocks = 0;
    std::size_t serial = 0;
  };

  void write_line(std::string_view content);
  void write_blank_line();
  void trim_line_end();

  std::string out_;
  std::vector<Container> containers_;
  std::size_t blocks_ = 0;
  std::size_t serials_ = 0;
  bool join_ = false;
};

}  // namespace markdown
