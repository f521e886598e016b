#pragma once

// One headless Chromium for the whole test binary and a loopback fixture server;
// tests drive their coroutines on the browser's io_context with run().

#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "browser/browser.hpp"
#include "common/async.hpp"
#include "support/fixture_server.hpp"
#include "support/run_coroutine.hpp"

namespace browser_test {

namespace asio = boost::asio;

// A loopback URL on which nothing listens.
inline std::string closed_port_url() {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  return "http://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + "/";
}

using testsupport::run;

// A 200 page of UTF-8 HTML.
inline testsupport::FixtureResponse html(std::string body) {
  return testsupport::FixtureResponse{200, "text/html; charset=utf-8", std::move(body), {}, {}};
}

class BrowserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    io_ = new asio::io_context;
    server_ = new testsupport::FixtureServer;
    browser_ = run(*io_, browser::Browser::launch({})).release();
  }
  static void TearDownTestSuite() {
    run(*io_, browser_->close());
    delete browser_;
    delete server_;
    delete io_;
  }

  // Runs `body` with a new page of a new default context; both are closed afterwards.
  void with_page(std::function<asio::awaitable<void>(browser::Page&)> body,
                 browser::ContextOptions options = {}) {
    run(*io_, [&]() -> asio::awaitable<void> {
      auto context = co_await browser_->new_context(options);
      auto page = co_await context->new_page();
      std::exception_ptr error;
      try {
        co_await body(*page);
      } catch (...) {
        error = std::current_exception();
      }
      co_await context->close();
      if (error) std::rethrow_exception(error);
    }());
  }

  static asio::io_context& io() { return *io_; }
  static browser::Browser& browser() { return *browser_; }
  static testsupport::FixtureServer& server() { return *server_; }

 private:
  static inline asio::io_context* io_ = nullptr;
  static inline testsupport::FixtureServer* server_ = nullptr;
  static inline browser::Browser* browser_ = nullptr;
};

}  // namespace browser_test
