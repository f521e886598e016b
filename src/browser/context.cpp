#include "browser/context.hpp"

#include "browser/connection.hpp"
#include "browser/page_session.hpp"

namespace browser {
namespace {
constexpr std::chrono::milliseconds kNewPageTimeout{30000};
// How long cleaning a tab for reuse may take before it is closed instead.
constexpr std::chrono::milliseconds kRenewTimeout{5000};
// How long close() waits for the browser to dispose of the context.
constexpr std::chrono::milliseconds kCloseTimeout{10000};
// Tabs kept for reuse: as many as a crawl usually runs at once; a larger crawl
// closes the tabs beyond them and opens new ones.
constexpr std::size_t kMaxIdleTabs = 16;

void close_tab(Connection& connection, const PageSession& session) {
  if (!session.detached())
    connection.post("Target.closeTarget", make_object("targetId", session.target_id()), {});
}
}  // namespace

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
  discard_idle();
  co_return;
}

asio::awaitable<std::shared_ptr<Page>> BrowserContext::new_page() {
  if (closed_) throw Error("Target closed");
  while (!idle_.empty()) {
    std::shared_ptr<PageSession> session = std::move(idle_.back());
    idle_.pop_back();
    if (!session->closed()) co_return std::make_shared<Page>(session, weak_from_this());
    close_tab(*connection_, *session);  // it crashed or went while it waited
  }
  Deadline deadline(kNewPageTimeout, "opening a new page");
  json created = co_await connection_->send("Target.createTarget",
                                            make_object("url", "about:blank", "browserContextId", context_id_), {},
                                            deadline);
  std::string target_id = created.value("targetId", std::string());
  std::string session_id;
  try {
    session_id = co_await connection_->page_session(target_id, deadline);
  } catch (const Error&) {
    // Else it would wait paused for ever, should it attach after all.
    connection_->abandon_page(target_id);
    throw;
  }
  auto session = std::make_shared<PageSession>(connection_, target_id, session_id);
  session->attach();
  auto page = std::make_shared<Page>(session, weak_from_this());
  co_await session->initialize(options_.user_agent, options_.viewport, options_.java_script_enabled, init_scripts_,
                               deadline);
  co_return page;
}

asio::awaitable<bool> BrowserContext::take_back(std::shared_ptr<PageSession> session) {
  if (closed_ || idle_.size() + renewing_ >= kMaxIdleTabs || !connection_->is_open())
    co_return false;
  ++renewing_;
  Deadline deadline(kRenewTimeout, "cleaning a page for reuse");
  std::shared_ptr<PageSession> renewed = co_await session->renew(deadline);
  --renewing_;
  if (!renewed) co_return false;
  // A context closed meanwhile took the tab with it.
  if (!closed_) idle_.push_back(std::move(renewed));
  co_return true;
}

void BrowserContext::discard_idle() {
  for (auto& session : idle_) close_tab(*connection_, *session);
  idle_.clear();
}

asio::awaitable<void> BrowserContext::close() {
  if (closed_) co_return;
  closed_ = true;
  idle_.clear();  // disposing of the context closes them
  if (!connection_->is_open()) co_return;
  Deadline deadline(kCloseTimeout, "closing the context");
  try {
    json context = make_object("browserContextId", context_id_);
    co_await connection_->send("Target.disposeBrowserContext", std::move(context), {}, deadline);
  } catch (const Error&) {
    // The browser went away meanwhile, or does not answer: nothing more to do.
  }
}

}  // namespace browser
