/*
 * Writes a whole file through C stdio and returns the errno of the first step that fails, or EIO
 * when a short write leaves errno unset.
 */
#include "common/files.hpp"

#include <cerrno>
#include <cstdio>

namespace common {

int replace_file(const std::filesystem::path& path, std::string_view text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return errno;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  int error = written ? 0 : errno;
  if (std::fclose(file) != 0 && error == 0) error = errno;
  if (!written && error == 0) error = EIO;
  return error;
}

}  // namespace common
