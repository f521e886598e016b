#pragma once

#include <map>
#include <string>

namespace browser {

// The main document's response to a navigation: final status and URL, header
// names in lower case (repeated headers joined by "\n", as the browser reports them).
struct Response {
  int status = 0;
  std::string url;
  std::map<std::string, std::string> headers;

  // Status in the success range 200-299.
  bool ok() const { return status >= 200 && status <= 299; }
  // The header's value, or "" when absent. `lower_name` must be lower case.
  std::string header(const std::string& lower_name) const {
    auto found = headers.find(lower_name);
    return found == headers.end() ? std::string() : found->second;
  }
};

}  // namespace browser
