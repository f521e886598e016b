#pragma once

#include <utility>

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "browser/deadline.hpp"
#include "browser/input.hpp"
#include "browser/locator.hpp"
#include "browser/response.hpp"

namespace browser {

namespace asio = boost::asio;

// Load states of a document: its DOM parsed, its load event fired, or load
// fired and no request in flight (in the page and its frames) for 500 ms.
enum class WaitUntil { load, domcontentloaded, networkidle };

// "load", "domcontentloaded", "networkidle".
const char* to_string(WaitUntil state);

class BrowserContext;

// One tab. Made by BrowserContext::new_page; used on the browser's executor.
// Calls fail with Error("Target closed") once the page, its context or its
// browser is gone; a wait pending at that moment fails at once.
class Page {
 public:
  Page(std::shared_ptr<PageSession> session, std::weak_ptr<BrowserContext> context);
  ~Page();
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  // goto: loads `url` in the page and waits for `wait_until`. Returns the main
  // document's response, or nullopt when there was none (a same-document
  // navigation, about:blank). A navigation that the browser turns into a
  // download (a PDF, an Office file) returns the response it received. Throws
  // Error with the browser's text ("net::ERR_CONNECTION_REFUSED at <url>") and
  // TimeoutError after `timeout` (zero: no limit).
  asio::awaitable<std::optional<Response>> navigate(std::string url, WaitUntil wait_until = WaitUntil::load,
                                                    std::chrono::milliseconds timeout = kDefaultTimeout);
  // Waits until the current document has reached `state`.
  asio::awaitable<void> wait_for_load_state(WaitUntil state = WaitUntil::load,
                                            std::chrono::milliseconds timeout = kDefaultTimeout);
  // Pauses without blocking the executor.
  asio::awaitable<void> wait_for_timeout(std::chrono::milliseconds duration);

  // The document's title.
  asio::awaitable<std::string> title();
  // The document's HTML, its doctype first.
  asio::awaitable<std::string> content();
  // The rendered text of the one element matching `selector`.
  asio::awaitable<std::string> inner_text(std::string selector, std::chrono::milliseconds timeout = kDefaultTimeout);
  // title(), inner_text("body") and content() of one and the same document,
  // in one round trip. Nothing when the page has not exactly one <body>: the
  // caller then reads them one by one, which waits for a body or refuses several.
  struct Source {
    std::string title;
    std::string body_text;
    std::string html;
  };
  asio::awaitable<std::optional<Source>> source(std::chrono::milliseconds timeout = kDefaultTimeout);
  // Evaluates `expression` in the page's main world (where its own scripts
  // run) and returns the result by value; a promise is awaited. Throws Error
  // with the script's error.
  asio::awaitable<nlohmann::json> evaluate(std::string expression);
  // Adds a script run in every later document of this page before its own scripts.
  asio::awaitable<void> add_init_script(std::string script);

  // Elements matching `selector` (CSS with :visible, :has-text("…"),
  // text=/re/, selector lists and >> chaining).
  Locator locator(std::string selector);
  // Elements of ARIA role `role` whose accessible name contains `name`
  // (case-insensitive; empty: any), leaving out those hidden from assistive technology.
  Locator get_by_role(std::string role, std::string name = {});
  // Waits until an element matching `selector` is visible.
  asio::awaitable<void> wait_for_selector(std::string selector, std::chrono::milliseconds timeout = kDefaultTimeout);

  Keyboard& keyboard() { return keyboard_; }
  Mouse& mouse() { return mouse_; }

  // The main frame's URL; answers at once.
  std::string url() const;
  // Whether the page has been closed (by us, its context or browser, or a crash); answers at once.
  bool is_closed() const;
  // Ends the page, a few seconds at most: gives its tab back to the context
  // for a later new_page when it can be cleaned, and otherwise closes the tab
  // and waits until the browser reports it gone. Idempotent.
  asio::awaitable<void> close();

 private:
  std::shared_ptr<PageSession> session_;
  std::weak_ptr<BrowserContext> context_;
  Keyboard keyboard_;
  Mouse mouse_;
};

}  // namespace browser
