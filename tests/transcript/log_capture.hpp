#pragma once

// Every line written through the default logger, or through a module logger
// created from it afterwards, kept as "<level> <message>" for tests to read.
// The first call installs the capturing default logger; call it before the
// code under test creates its module logger.

#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class LogCapture {
 public:
  std::vector<std::string> lines() const;
  void clear();
  void add(std::string line);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

LogCapture& captured_log();

}  // namespace testsupport
