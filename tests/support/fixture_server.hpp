#pragma once

// A loopback HTTP/1.1 server for tests: routes by exact path (query ignored),
// optional static files, delays and gates, and a log of what it was asked. It
// serves on a thread of its own; route() may be called while it runs.

#include <atomic>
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

// A delay no test outlives: for an answer that must not come while a test waits.
inline constexpr std::chrono::milliseconds kNever = std::chrono::hours(24);

// Holds back the answers that wait on it until it opens: once `arrivals`
// requests have come to it, or when open() is called. So a test sees requests
// overlap, or keeps a page loading for as long as it needs, however slow the
// machine.
class Gate {
 public:
  explicit Gate(int arrivals = 0) : arrivals_left_(arrivals) {}  // 0: open() alone opens it

  void open() { open_ = true; }
  bool is_open() const { return open_; }
  // The server counts each request that waits here.
  void arrive() {
    if (arrivals_left_.fetch_sub(1) == 1) open();
  }

 private:
  std::atomic<int> arrivals_left_;
  std::atomic<bool> open_{false};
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
  std::shared_ptr<Gate> gate{};       // when set, the answer waits for it to open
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
