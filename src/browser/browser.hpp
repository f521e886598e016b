#pragma once

#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/thread_pool.hpp>

#include <memory>
#include <string>
#include <vector>

#include "browser/context.hpp"
#include "browser/errors.hpp"
#include "browser/page.hpp"

namespace browser {

namespace asio = boost::asio;

class BrowserProcess;
class Connection;

struct LaunchOptions {
  bool headless = true;
  std::string executable_path;    // empty: chromium, chromium-browser or google-chrome from PATH
  std::vector<std::string> args;  // extra switches, after ours
};

// One launched Chromium, driven over its debugging pipe, with a temporary
// profile of its own. Lives on the executor of the coroutine that launched it
// and must be used and destroyed on that executor's thread, before the
// io_context. No browser process outlives this object.
class Browser {
 public:
  // chromium.launch: starts the browser and connects to it. Throws Error when
  // it cannot start (nothing is left running then). Sets SIGPIPE to be ignored
  // in the process, so that a dying browser cannot end it.
  static asio::awaitable<std::unique_ptr<Browser>> launch(LaunchOptions options);
  static asio::awaitable<std::unique_ptr<Browser>> launch() { return launch(LaunchOptions{}); }
  // Kills and reaps the browser if close() was not awaited.
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  // A new isolated context; the Browser must outlive its use only in that
  // calls fail with Error("Browser closed") afterwards.
  asio::awaitable<std::shared_ptr<BrowserContext>> new_context(ContextOptions options);
  asio::awaitable<std::shared_ptr<BrowserContext>> new_context() { return new_context(ContextOptions{}); }
  // Whether the browser is still there to talk to; answers at once.
  bool is_connected() const;
  // Asks the browser to quit and waits for it to exit, for a short grace time
  // at most; then kills what is left of it, reaps it and removes its profile.
  // Idempotent; every pending call of its contexts and pages fails with
  // Error("Browser closed"). A browser that exits or is killed by anyone else
  // is cleaned up the same way as soon as its pipe closes.
  asio::awaitable<void> close();

 private:
  Browser(std::shared_ptr<BrowserProcess> process, std::shared_ptr<Connection> connection,
          std::shared_ptr<asio::posix::stream_descriptor> output);

  std::shared_ptr<BrowserProcess> process_;
  std::shared_ptr<Connection> connection_;
  std::shared_ptr<asio::posix::stream_descriptor> output_;
  std::shared_ptr<asio::thread_pool> pool_;
  std::string user_agent_;
  bool closed_ = false;
};

}  // namespace browser
