#pragma once

// A loopback HTTP/1.1 server for tests: routes by exact path (query ignored),
// optional static files, delays, and a log of what it was asked. It serves on a
// thread of its own; route() may be called while it runs.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

struct FixtureRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

// Produces a streamed body one piece at a time, on the server's thread: each
// call returns the next piece, or nullopt at the end of the body.
using ChunkProducer = std::function<std::optional<std::string>()>;

struct FixtureResponse {
  int status = 200;
  std::string content_type = "text/html; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};  // waited before answering
  // When set, the body comes from here instead of `body`: sent chunked, or as
  // raw bytes after a Content-Length of `declared_length` (which the pieces
  // need not match). The connection ends with the body, or when the client
  // stops reading.
  ChunkProducer stream{};
  std::optional<std::uint64_t> declared_length{};
  std::chrono::milliseconds pace{0};  // waited between streamed pieces
};

class FixtureServer {
 public:
  using Handler = std::function<FixtureResponse(const FixtureRequest&)>;

  // Listens on 127.0.0.1 on a free port.
  FixtureServer();
  ~FixtureServer();
  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  void route(std::string path, FixtureResponse response);
  void route(std::string path, Handler handler);
  // Files under `directory` answer the paths no route claims ("/" is index.html).
  void serve_directory(std::string directory);

  std::uint16_t port() const;
  std::string origin() const;  // "http://127.0.0.1:<port>"
  std::string url(std::string_view path) const { return origin() + std::string(path); }

  std::vector<FixtureRequest> requests() const;
  int max_concurrent() const;  // most requests in flight at once so far

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace testsupport
