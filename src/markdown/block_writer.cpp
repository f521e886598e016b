/*
 * Builds Markdown text line by line. Every line is prefixed by each open container, outermost
 * first: a container's first prefix goes on its first line and its rest prefix on every later one.
 * Blocks are separated by one blank line unless join_next was called just before.
 */
#include "markdown/block_writer.hpp"

namespace markdown {

void BlockWriter::open_container(std::string first, std::string rest, bool list_item) {
  // The serial starts at 1 and is never reused, so position() can tell two containers apart even
  // when they open at the same block count.
  containers_.push_back({std::move(first), std::move(rest), list_item, false, 0, ++serials_});
}

void BlockWriter::close_container() {
  // An item that never wrote a line gets an empty block, which emits only its marker with trailing
  // spaces trimmed, e.g. "-".
  if (containers_.back().list_item && !containers_.back().started) write_block("");
  containers_.pop_back();
}

void BlockWriter::join_next() { join_ = true; }

void BlockWriter::write_block(std::string_view lines) {
  if (blocks_ > 0 && !join_) write_blank_line();
  join_ = false;
  std::size_t start = 0;
  for (std::size_t end; (end = lines.find('\n', start)) != std::string_view::npos; start = end + 1)
    write_line(lines.substr(start, end - start));
  write_line(lines.substr(start));
  ++blocks_;
  if (!containers_.empty()) ++containers_.back().blocks;
}

std::size_t BlockWriter::blocks_in_container() const {
  return containers_.empty() ? blocks_ : containers_.back().blocks;
}

bool BlockWriter::in_list_item() const {
  return !containers_.empty() && containers_.back().list_item;
}

bool BlockWriter::at_list_marker() const {
  for (const Container& c : containers_)
    if (c.list_item && !c.started) return true;
  return false;
}

std::pair<std::size_t, std::size_t> BlockWriter::position() const {
  return {blocks_, containers_.empty() ? 0 : containers_.back().serial};
}

std::string BlockWriter::finish() { return std::move(out_); }

void BlockWriter::write_line(std::string_view content) {
  for (Container& c : containers_) {
    out_ += c.started ? c.rest : c.first;
    c.started = true;
  }
  out_ += content;
  // A line with no content would otherwise end in the prefix's spaces, so "> " is written as ">".
  if (content.empty()) trim_line_end();
  out_ += '\n';
}

// A blank line belongs to the containers already under way; one not yet started begins after it.
void BlockWriter::write_blank_line() {
  for (const Container& c : containers_)
    if (c.started) out_ += c.rest;
  trim_line_end();
  out_ += '\n';
}

void BlockWriter::trim_line_end() {
  while (!out_.empty() && out_.back() == ' ') out_.pop_back();
}

}  // namespace markdown
