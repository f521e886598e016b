// Runs the engine's case tables (cases.js) in headless Chromium against the fixture pages and
// reports every case that did not give the expected answer.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include "headless_dump.hpp"

namespace {

// The text serialiser escapes only these in the results block.
std::string unescape_html(std::string text) {
  // &amp; is handled last so each entity is unescaped only once: "&amp;lt;" passes the "&lt;"
  // search untouched and only then becomes the text "&lt;". "&nbsp;" turns into its UTF-8 bytes.
  const std::pair<std::string_view, std::string_view> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&nbsp;", "\xC2\xA0"}, {"&amp;", "&"}};
  for (const auto& [entity, plain] : entities) {
    // Searching on from at + 1 skips the text just inserted, so "&amp;amp;" becomes "&amp;" and
    // not "&".
    for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
      text.replace(at, entity.size(), plain);
    }
  }
  return text;
}

std::string results_block(const std::string& dom) {
  const std::string open = "<pre id=\"results\">";
  const size_t begin = dom.find(open);
  const size_t end = dom.find("</pre>", begin);
  // A missing block yields no lines, which leaves `done` false and fails the test with the whole
  // DOM printed.
  if (begin == std::string::npos || end == std::string::npos) return {};
  return unescape_html(dom.substr(begin + open.size(), end - begin - open.size()));
}

TEST(SelectorEngine, EveryCaseOfTheRunnerPasses) {
  const std::string dom = selector_engine_test::dump_dom(
      "file://" HD_SELECTOR_WEB_DIR "/runner.html", std::chrono::seconds(60));
  std::istringstream lines(results_block(dom));

  std::map<std::string, int> cases_per_group;
  bool done = false;
  for (std::string line; std::getline(lines, line);) {
    if (line == "DONE") {
      done = true;
      continue;
    }
    // Each result line starts with a five-character verdict such as "PASS ". For "PASS roles: x"
    // the group is the text from character 5 up to the colon, "roles".
    const size_t colon = line.find(':');
    ASSERT_GT(line.size(), 5u) << line;
    ++cases_per_group[line.substr(5, colon - 5)];
    // Any line not starting with "PASS " fails, and the loop goes on so every such line is
    // reported.
    if (line.rfind("PASS ", 0) != 0) ADD_FAILURE() << line;
  }
  EXPECT_TRUE(done) << "the runner did not finish:\n" << dom;
  for (const char* group :
       {"visible", "has-text", "text-regex", "lists-and-chains", "roles", "actions", "errors"}) {
    // operator[] gives 0 for a group that never appeared, so a group with no cases fails here.
    EXPECT_GT(cases_per_group[group], 0) << "no cases ran for " << group;
  }
}

}  // namespace
