#pragma once

#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/page.hpp"
#include "browser/request.hpp"

namespace browser {

namespace asio = boost::asio;

class Connection;

struct Viewport {
  int width = 1280;
  int height = 720;
};

struct ContextOptions {
  std::string user_agent;                   // empty: the browser's default
  std::optional<Viewport> viewport = Viewport{};  // nullopt: the window's own size
  bool java_script_enabled = true;
};

// An isolated browser session (cookies, storage, cache) with its pages. Made
// by Browser::new_context; used on the browser's executor. Fails with
// Error("Target closed") once closed, Error("Browser closed") once its browser is gone.
class BrowserContext : public std::enable_shared_from_this<BrowserContext> {
 public:
  BrowserContext(std::shared_ptr<Connection> connection, std::shared_ptr<asio::thread_pool> pool,
                 std::string context_id, ContextOptions options, std::string default_user_agent);
  ~BrowserContext();
  BrowserContext(const BrowserContext&) = delete;
  BrowserContext& operator=(const BrowserContext&) = delete;

  // Adds a script run in every document of the pages created afterwards,
  // before the document's own scripts (the stealth patch). Tabs kept for
  // reuse lack it, so they go.
  asio::awaitable<void> add_init_script(std::string script);
  // A tab with the context's user agent, viewport, script setting and init
  // scripts in place before its first document: a new one, or one a closed
  // page gave back, cleaned (see Page::close).
  asio::awaitable<std::shared_ptr<Page>> new_page();
  // Requests made as this context (its cookies and user agent); lives as long as the context.
  APIRequestContext& request() { return request_; }
  // Closes the context, all its pages and the tabs kept for reuse. Idempotent.
  asio::awaitable<void> close();

  // The user agent its pages and requests send.
  const std::string& user_agent() const { return user_agent_; }
  const std::string& id() const { return context_id_; }
  Connection& connection() { return *connection_; }
  asio::thread_pool& pool() { return *pool_; }

 private:
  friend class Page;
  // Cleans the tab of a page being closed and keeps it for a later new_page;
  // false when it cannot be reused (the page then closes it).
  asio::awaitable<bool> take_back(std::shared_ptr<PageSession> session);
  void discard_idle();

  std::shared_ptr<Connection> connection_;
  std::shared_ptr<asio::thread_pool> pool_;
  std::string context_id_;
  ContextOptions options_;
  std::string user_agent_;
  std::vector<std::string> init_scripts_;
  APIRequestContext request_;
  std::vector<std::shared_ptr<PageSession>> idle_;  // clean tabs, ready for new_page
  std::size_t renewing_ = 0;                        // tabs being cleaned for idle_
  bool closed_ = false;
};

}  // namespace browser
