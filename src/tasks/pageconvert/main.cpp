// pageconvert: converts its sample statute page, or the page given on the command
// line, to Markdown, previews it and writes it to output.md.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/files.hpp"
#include "pageconvert.hpp"

namespace {

// One page to convert, with the CSS selector whose content is taken.
struct Target {
  std::string url;
  std::string selector;
};

constexpr std::size_t kPreviewLines = 15;
// Relative to the working directory and replaced on each successful conversion. With several
// targets, only the last success would remain.
constexpr const char* kOutputFile = "output.md";

// A variable that is set but empty counts as no display.
bool display_available() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

// Prints at most kPreviewLines lines. "..." appears only when a further line exists: 20 lines
// print 15 plus "...", and exactly 15 print no "...".
void print_preview(const std::string& markdown_content) {
  std::cout << "\n--- Converted Markdown (first 15 lines for console preview) ---\n";
  std::istringstream lines(markdown_content);
  std::string line;
  std::size_t printed = 0;
  while (std::getline(lines, line)) {
    if (printed == kPreviewLines) {
      std::cout << "...\n";
      break;
    }
    std::cout << line << '\n';
    ++printed;
  }
  std::cout << std::string(54, '-') << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  namespace pc = tasks::pageconvert;
  const auto log = pc::logger();
  std::vector<Target> target_urls_and_selectors = {
      {"https://laws.e-gov.go.jp/law/129AC0000000089", "body"}};
  std::string browser_type = "chromium";
  if (argc > 1) {
    // argv[1] is the URL and argv[2] the optional selector, defaulting to "body". argv[3], the
    // browser type, is read only when a URL is given.
    target_urls_and_selectors = {{argv[1], argc > 2 ? argv[2] : "body"}};
    if (argc > 3) browser_type = argv[3];
  }
  bool headless = false;
  // The browser runs visibly whenever a display is available.
  if (!display_available()) {
    log->info(
        "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): running the browser headless.");
    headless = true;
  }

  for (const auto& [url_to_fetch, selector_for_content] : target_urls_and_selectors) {
    std::cout << "\n--- Processing URL: " << url_to_fetch << " (selector: " << selector_for_content
              << ") ---" << std::endl;
    std::optional<std::string> markdown_content =
        pc::get_markdown_from_url(url_to_fetch, headless, browser_type, selector_for_content);
    // An empty conversion is treated like a failure and nothing is written.
    if (markdown_content && !markdown_content->empty()) {
      const std::string log_message_header = "Converted Markdown from " + url_to_fetch +
                                             " (using selector '" + selector_for_content + "'):";
      log->info("{}\n{}\n--------------------", log_message_header, *markdown_content);
      print_preview(*markdown_content);
      // A non-zero result is an errno-style code for strerror. The content is wrapped in newlines,
      // and a write failure exits with 1 without processing any remaining targets.
      if (int error = common::replace_file(kOutputFile, '\n' + *markdown_content + '\n')) {
        log->error("Cannot write {}: {}", kOutputFile, std::strerror(error));
        return 1;
      }
    } else {
      log->warn("Could not retrieve and convert content from {}", url_to_fetch);
      std::cout << "Failed to retrieve and convert content from " << url_to_fetch << '\n';
    }
    std::cout << std::string(50, '-') << std::endl;
  }
  log->info("Application finished.");
  // Returns 0 even when a conversion failed; only a write failure gives 1.
  return 0;
}
