/*
 * Checks taskhub::parse_options, which turns an argument list into a JSON object holding every
 * option under its destination name, or fails with exit status 2 and an error line on standard
 * error. The tests cover defaults and key order, value conversion, and rejected input.
 */
#include "taskhub/options.hpp"

#include <gtest/gtest.h>

namespace taskhub_test {
namespace {

using taskhub::Json;

TEST(Options, DefaultsCoverEveryDestinationInTableOrder) {
  // Even with no arguments every destination is present, in the option table's order; options
  // without a default are JSON null rather than absent.
  auto parsed = taskhub::parse_options({}, "taskhub");
  ASSERT_TRUE(parsed.options);
  std::vector<std::string> keys;
  for (const auto& [key, value] : parsed.options->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"output_stdout_json",
                                            "task",
                                            "headless",
                                            "timeout",
                                            "parallel",
                                            "url",
                                            "selector",
                                            "max_depth",
                                            "request_delay",
                                            "apply_stealth",
                                            "ignore_robots_txt",
                                            "user_agent",
                                            "no_samedomain",
                                            "main_content_only",
                                            "query",
                                            "keyword",
                                            "wait",
                                            "search_pages",
                                            "wait_selector",
                                            "browser_type",
                                            "context_window",
                                            "merge_threshold"}));
  EXPECT_EQ((*parsed.options)["timeout"], 5000);
  EXPECT_EQ((*parsed.options)["selector"], "a");
  EXPECT_TRUE((*parsed.options)["request_delay"].is_null());
}

// One argument list, the destination it should set and the expected value; the JSON type is
// compared too, so 2 and 2.0 differ.
struct ValueCase {
  std::vector<std::string> args;
  const char* dest;
  Json value;
};

TEST(Options, ConvertValues) {
  const ValueCase cases[] = {
      {{"--timeout", "7"}, "timeout", 7},
      {{"--timeout=8"}, "timeout", 8},
      {{"--timeout", " 1_000 "}, "timeout", 1000},
      {{"--max_depth", "-1"}, "max_depth", -1},
      {{"--timeout", "1", "--timeout", "2"}, "timeout", 2},
      {{"--request_delay", "0.5"}, "request_delay", 0.5},
      {{"--request_delay", "2"}, "request_delay", 2.0},
      {{"--stealth"}, "apply_stealth", true},
      {{"--no-samedomain"}, "no_samedomain", true},
      {{"--task="}, "task", ""},
      {{"--query", "東京 弁護士"}, "query", "東京 弁護士"},
      {{"--browser_type", "firefox"}, "browser_type", "firefox"},
  };
  for (const auto& c : cases) {
    auto parsed = taskhub::parse_options(c.args, "taskhub");
    ASSERT_TRUE(parsed.options) << c.args[0];
    EXPECT_EQ((*parsed.options)[c.dest], c.value) << c.args[0];
    EXPECT_EQ((*parsed.options)[c.dest].type(), c.value.type()) << c.args[0];
  }
}

TEST(Options, RejectValuesThatDoNotConvert) {
  // Each list must fail: a fraction, hex, doubled underscore or empty text for an int, non-numeric
  // text for a float, a choice in the wrong case, an option where a value belongs, an unknown
  // short option and a stray positional.
  const std::vector<std::vector<std::string>> cases = {{"--timeout", "1.5"},
                                                       {"--timeout", "0x10"},
                                                       {"--timeout", "1__0"},
                                                       {"--timeout", ""},
                                                       {"--request_delay", "soon"},
                                                       {"--browser_type", "Chromium"},
                                                       {"--parallel", "--headless"},
                                                       {"-x"},
                                                       {"extra"}};
  for (const auto& args : cases) {
    // The error line goes to standard error, so it is captured to check its program-name prefix.
    testing::internal::CaptureStderr();
    auto parsed = taskhub::parse_options(args, "taskhub");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(parsed.options) << args[0];
    EXPECT_EQ(parsed.exit_status, 2) << args[0];
    EXPECT_NE(err.find("taskhub: error: "), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace taskhub_test
