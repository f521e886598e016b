#pragma once

// A blocking HTTP client on libcurl, used for downloads next to the browser and
// for the transcript service. Every call owns its own curl handle, so calls may
// run on any thread at the same time.

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

// A cookie as the browser reports it.
struct Cookie {
  std::string name, value, domain, path;
  bool secure = false, http_only = false;
  double expires = -1;  // seconds since the epoch; -1 for a session cookie
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;        // sent for POST
  std::string user_agent;  // empty: no User-Agent header
  // Sent where they match each URL asked (domain, path, secure), redirects
  // included, as a browser does. A domain starting with "." also matches
  // subdomains; one without matches its host only.
  std::vector<Cookie> cookies;
  std::chrono::milliseconds timeout{30000};  // whole transfer
  bool follow_redirects = true;
  // 0: no limit. Counts the body as decoded (after gzip and the like), so a
  // body that inflates past it fails with TransferError, body_too_large().
  std::size_t max_body_bytes = 0;
};

struct Response {
  long status = 0;
  std::string url;                                           // after redirects
  std::vector<std::pair<std::string, std::string>> headers;  // lower-case names, final response
  std::string body;
  // The last value of a header (lower-case name), or "".
  std::string header(std::string_view lower_name) const;
};

// The transfer did not complete: network or TLS failure, time-out, body too large.
class TransferError : public std::runtime_error {
 public:
  enum class Cause { network, timed_out, body_too_large };
  TransferError(std::string message, Cause cause);
  bool timed_out() const { return cause_ == Cause::timed_out; }
  bool body_too_large() const { return cause_ == Cause::body_too_large; }

 private:
  Cause cause_;
};

// Performs the request and blocks until the whole body is in. Any HTTP status
// is a Response, never an error; TLS certificates are verified. Only http and
// https URLs are followed.
Response perform(const Request& request);

}  // namespace http
