/*
 * Makes a unique folder under the system temporary folder with mkdtemp and removes its whole tree
 * on destruction, lets TempWorkDir switch into that folder and back, and reads and writes whole
 * files as raw bytes.
 */
#include "support/temp_dir.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable string whose
  // buffer is handed over.
  std::string pattern = (fs::temp_directory_path() / "hd-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, const std::string& content) const {
  write_file(path_ / name, content);
}

std::string TempDir::read(const std::string& name) const { return read_file(path_ / name); }

// previous_ is captured before the folder becomes current so the destructor can return to it.
TempWorkDir::TempWorkDir() : previous_(fs::current_path()) { fs::current_path(path()); }

TempWorkDir::~TempWorkDir() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

}  // namespace testsupport
