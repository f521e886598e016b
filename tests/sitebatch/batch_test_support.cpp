#include "batch_test_support.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "batch_log.hpp"

namespace sitebatch_test {

TempWorkDir::TempWorkDir() : previous_(std::filesystem::current_path()) {
  std::string pattern = (std::filesystem::temp_directory_path() / "sitebatch-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  std::filesystem::current_path(path_);
}

TempWorkDir::~TempWorkDir() {
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempWorkDir::write(const std::string& name, const std::string& content) const {
  std::ofstream(path_ / name, std::ios::binary) << content;
}

std::string TempWorkDir::read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

LogCapture::LogCapture()
    : text_(std::make_shared<std::ostringstream>()),
      sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(*text_)) {
  sink_->set_formatter(tasks::sitebatch::make_formatter_batch());
  tasks::sitebatch::logger_batch()->sinks().push_back(sink_);
}

LogCapture::~LogCapture() { std::erase(tasks::sitebatch::logger_batch()->sinks(), sink_); }

std::vector<std::string> LogCapture::records() const { return split_records(text_->str()); }

bool starts_with_time_stamp(std::string_view line) {
  constexpr std::string_view shape = "0000-00-00 00:00:00,000 - ";
  if (line.size() < shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    if (shape[i] == '0' ? !digit : line[i] != shape[i]) return false;
  }
  return true;
}

std::vector<std::string> split_records(const std::string& text) {
  constexpr std::size_t stamp_size = std::string_view("0000-00-00 00:00:00,000 - ").size();
  std::vector<std::string> records;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (starts_with_time_stamp(line)) {
      records.push_back(line.substr(stamp_size));
    } else if (!records.empty()) {
      records.back() += "\n" + line;
    } else {
      ADD_FAILURE() << "log line without time stamp: " << line;
    }
  }
  return records;
}

std::string record(const std::string& level, const std::string& func, const std::string& message) {
  return level + " - sitebatch - " + func + " - " + message;
}

}  // namespace sitebatch_test
