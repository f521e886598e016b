#pragma once

// clang-format off
// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <utility>
// clang-format on

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>

namespace browser {

namespace asio = boost::asio;

class BrowserContext;

// The answer to an APIRequestContext request. Any HTTP status is a response.
class APIResponse {
 public:
  APIResponse() = default;
  APIResponse(int status, std::string url, std::map<std::string, std::string> headers,
              std::string body)
      : status_(status),
        url_(std::move(url)),
        headers_(std::move(headers)),
        body_(std::move(body)) {}

  int status() const { return status_; }
  // Status in the success range 200-299.
  bool ok() const { return status_ >= 200 && status_ <= 299; }
  // Header names in lower case; the last value of a repeated header.
  const std::map<std::string, std::string>& headers() const { return headers_; }
  // The body bytes.
  const std::string& body() const { return body_; }
  // The URL after redirects.
  const std::string& url() const { return url_; }

 private:
  int status_ = 0;
  std::string url_;
  std::map<std::string, std::string> headers_;
  std::string body_;
};

// HTTP requests made outside the pages but as the context: its user agent and
// its cookies go with them. Owned by its BrowserContext; use it on the
// context's executor while the context lives.
class APIRequestContext {
 public:
  explicit APIRequestContext(BrowserContext& context) : context_(context) {}

  // A GET on the browser's worker pool, following redirects, TLS certificates
  // verified. Throws TimeoutError after `timeout` (zero: no limit), Error on a
  // network failure, when the browser has gone, or when the body, decoded,
  // would pass `max_body_bytes` (zero: no limit; the body is never held past it).
  asio::awaitable<APIResponse> get(
      std::string url, std::chrono::milliseconds timeout = std::chrono::milliseconds{30000},
      std::size_t max_body_bytes = 0);

 private:
  BrowserContext& context_;
};

}  // namespace browser
