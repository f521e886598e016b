#include "crawl_test_support.hpp"

namespace crawltest {

std::string page(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
         "</title></head><body>" + body + "</body></html>";
}

void serve_page(testsupport::FixtureServer& server, const std::string& path,
                const std::string& title, const std::string& body) {
  server.route(path, testsupport::FixtureResponse{200, "text/html; charset=utf-8", page(title, body), {}});
}

std::vector<std::string> urls_of(const Json& records) {
  std::vector<std::string> urls;
  for (const auto& record : records) urls.push_back(record["original_url"].get<std::string>());
  return urls;
}

}  // namespace crawltest
