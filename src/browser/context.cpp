#include "browser/context.hpp"

#include "browser/connection.hpp"
#include "browser/page_session.hpp"

namespace browser {
namespace {
constexpr std::chrono::milliseconds kNewPageTimeout{30000};
}

BrowserContext::BrowserContext(std::shared_ptr<Connection> connection, std::shared_ptr<asio::thread_pool> pool,
                               std::string context_id, ContextOptions options, std::string default_user_agent)
    : connection_(std::move(connection)),
      pool_(std::move(pool)),
      context_id_(std::move(context_id)),
      options_(std::move(options)),
      user_agent_(options_.user_agent.empty() ? std::move(default_user_agent) : options_.user_agent),
      request_(*this) {}

BrowserContext::~BrowserContext() {
  if (!closed_ && connection_->is_open())
    connection_->post("Target.disposeBrowserContext", make_object("browserContextId", context_id_), {});
}

asio::awaitable<void> BrowserContext::add_init_script(std::string script) {
  init_scripts_.push_back(std::move(script));
  co_return;
}

asio::awaitable<std::shared_ptr<Page>> BrowserContext::new_page() {
  if (closed_) throw Error("Target closed");
  Deadline deadline(kNewPageTimeout, "opening a new page");
  json created = co_await connection_->send("Target.createTarget",
                                            make_object("url", "about:blank", "browserContextId", context_id_), {},
                                            deadline);
  std::string target_id = created.value("targetId", std::string());
  std::string session_id = co_await connection_->page_session(target_id, deadline);
  auto session = std::make_shared<PageSession>(connection_, target_id, session_id);
  session->attach();
  auto page = std::make_shared<Page>(session);
  co_await session->initialize(options_.user_agent, options_.viewport, options_.java_script_enabled, init_scripts_,
                               deadline);
  co_return page;
}

asio::awaitable<void> BrowserContext::close() {
  if (closed_) co_return;
  closed_ = true;
  if (!connection_->is_open()) co_return;
  try {
    co_await connection_->send("Target.disposeBrowserContext", make_object("browserContextId", context_id_));
  } catch (const Error&) {
    // The browser went away meanwhile: the context went with it.
  }
}

}  // namespace browser
