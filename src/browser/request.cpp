/*
 * Makes an HTTP GET on behalf of a browser context. It asks the browser for the context's cookies,
 * builds an http::Request with them and the context's user agent, and runs the blocking transfer
 * on the context's worker pool. Timeouts become TimeoutError and other transfer failures Error,
 * each naming the URL; any status yields an APIResponse.
 */
#include "browser/request.hpp"

#include "browser/connection.hpp"
#include "browser/context.hpp"
#include "common/async.hpp"
#include "http/client.hpp"

namespace browser {
namespace {

// Fields absent from a cookie fall back to empty strings, path "/" and false flags.
std::vector<http::Cookie> to_http_cookies(const json& cookies) {
  std::vector<http::Cookie> result;
  for (auto& cookie : cookies) {
    http::Cookie c;
    c.name = cookie.value("name", std::string());
    c.value = cookie.value("value", std::string());
    c.domain = cookie.value("domain", std::string());
    c.path = cookie.value("path", std::string("/"));
    c.secure = cookie.value("secure", false);
    c.http_only = cookie.value("httpOnly", false);
    // A session cookie gets -1 whatever its "expires" says; -1 is also the default when "expires"
    // is absent.
    c.expires = cookie.value("session", false) ? -1 : cookie.value("expires", -1.0);
    result.push_back(std::move(c));
  }
  return result;
}

}  // namespace

asio::awaitable<APIResponse> APIRequestContext::get(std::string url,
                                                    std::chrono::milliseconds timeout,
                                                    std::size_t max_body_bytes) {
  // Fetched on every call, so cookies the pages have set since the last request go along too.
  json cookies = co_await context_.connection().send(
      "Storage.getCookies", make_object("browserContextId", context_.id()));
  http::Request request;
  request.url = url;
  request.user_agent = context_.user_agent();
  request.cookies = to_http_cookies(cookies.value("cookies", json::array()));
  // libcurl reads zero as "no limit" too.
  request.timeout = timeout;
  request.max_body_bytes = max_body_bytes;
  http::Response response;
  // The work refers to both through plain pointers: this frame outlives it, and
  // g++ 12 mis-moves closures holding strings into a coroutine.
  const http::Request* sent = &request;
  http::Response* received = &response;
  try {
    co_await common::run_on_pool(context_.pool(), [sent, received] {
      *received = http::perform(*sent);
      return true;  // run_on_pool cannot return void yet
    });
  } catch (const http::TransferError& error) {
    // A timeout is checked before an oversized body; any other failure keeps libcurl's message.
    if (error.timed_out())
      throw TimeoutError("Timeout " + std::to_string(timeout.count()) + "ms exceeded. fetching " +
                         url);
    if (error.body_too_large()) {
      throw Error("Response body larger than " + std::to_string(max_body_bytes) + " bytes at " +
                  url);
    }
    throw Error(std::string(error.what()) + " at " + url);
  }
  std::map<std::string, std::string> headers;
  // Repeated headers collapse into one map entry; for example, two Set-Cookie lines leave only the
  // second.
  for (auto& [name, value] : response.headers) headers[name] = value;  // the last value wins
  co_return APIResponse(static_cast<int>(response.status), std::move(response.url),
                        std::move(headers), std::move(response.body));
}

}  // namespace browser
