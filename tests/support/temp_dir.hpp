#pragma once

// Temporary folders for tests, and reading and writing whole files.

#include <filesystem>
#include <string>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void write(const std::string& name, const std::string& content) const;
  std::string read(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

// A TempDir that is the working directory while the object lives; the previous
// working directory comes back before the folder is removed.
class TempWorkDir : public TempDir {
 public:
  TempWorkDir();
  ~TempWorkDir();

 private:
  std::filesystem::path previous_;
};

std::string read_file(const std::filesystem::path& file);
// Creates the parent folders first.
void write_file(const std::filesystem::path& file, const std::string& text);

}  // namespace testsupport
