/*
 * Page is a thin front over a PageSession it shares with its Keyboard, its Mouse and every Locator
 * it makes. Each awaitable method builds a Deadline from its timeout and a text naming the wait,
 * then hands the work to the session or to a Locator. close() first offers the session back to the
 * BrowserContext through the weak pointer. Only when the context does not take it back does
 * close() send Target.closeTarget and wait for the tab to detach. The destructor posts the same
 * close without waiting when nothing has asked for it yet.
 */
#include "browser/page.hpp"

#include "browser/page_session.hpp"
#include "page_source_js.hpp"
#include "common/async.hpp"

namespace browser {
namespace {
// How long close() waits for the browser to close the tab and report it gone.
constexpr std::chrono::milliseconds kCloseTimeout{5000};
}  // namespace

Page::Page(std::shared_ptr<PageSession> session, std::weak_ptr<BrowserContext> context)
    : session_(session), context_(std::move(context)), keyboard_(session), mouse_(session) {}

// Posted, not awaited, since a destructor cannot suspend; skipped when the tab is already gone, a
// close was already requested, or the connection is shut.
Page::~Page() {
  // A page dropped without close() must not leave its tab behind.
  if (!session_->detached() && !session_->close_requested() && session_->connection().is_open())
    session_->connection().post("Target.closeTarget", {{"targetId", session_->target_id()}}, {});
}

asio::awaitable<std::optional<Response>> Page::navigate(std::string url, WaitUntil wait_until,
                                                        std::chrono::milliseconds timeout) {
  Deadline deadline(timeout, "navigating to \"" + url + "\", waiting until \"" + to_string(wait_until) + "\"");
  co_return co_await session_->navigate(url, wait_until, deadline);
}

asio::awaitable<void> Page::wait_for_load_state(WaitUntil state, std::chrono::milliseconds timeout) {
  co_await session_->wait_for_load_state(state, {timeout, std::string("waiting for load state \"") + to_string(state) + "\""});
}

asio::awaitable<void> Page::wait_for_timeout(std::chrono::milliseconds duration) {
  co_await common::sleep_for(duration);
}

asio::awaitable<std::string> Page::title() {
  Deadline deadline(kDefaultTimeout, "reading the title");
  // The retrying call starts over when the utility world is lost, as across a navigation, until
  // the deadline runs out; a non-string result reads as an empty title.
  json title =
      co_await session_->call_utility_retrying("() => document.title", json::array(), deadline);
  co_return title.is_string() ? title.get<std::string>() : std::string();
}

asio::awaitable<std::string> Page::content() {
  Deadline deadline(kDefaultTimeout, "reading the content");
  json html =
      co_await session_->call_utility_retrying("() => __hdDom.content()", json::array(), deadline);
  co_return html.is_string() ? html.get<std::string>() : std::string();
}

asio::awaitable<std::string> Page::inner_text(std::string selector, std::chrono::milliseconds timeout) {
  co_return co_await locator(std::move(selector)).inner_text(timeout);
}

// One evaluate_all over every body: read is [title, one text per matched body, html], so read[1]
// holds as many entries as there are bodies.
asio::awaitable<std::optional<Page::Source>> Page::source(std::chrono::milliseconds timeout) {
  auto text_of = [](const nlohmann::json& value) {
    return value.is_string() ? value.get<std::string>() : std::string();
  };
  Locator bodies = locator("body");
  std::string script(kPageSourceJs);
  nlohmann::json read = co_await bodies.evaluate_all(script, timeout);
  std::optional<Source> source;
  // Two bodies give read[1].size() == 2 and no body gives 0; either way the result is nullopt, not
  // a guess at which body was meant.
  if (read.at(1).size() != 1) co_return source;
  source.emplace();
  source->title = text_of(read[0]);
  source->body_text = text_of(read[1][0]);
  source->html = text_of(read[2]);
  co_return source;
}

asio::awaitable<nlohmann::json> Page::evaluate(std::string expression) {
  co_return co_await session_->evaluate_main(expression, Deadline::none());
}

asio::awaitable<void> Page::add_init_script(std::string script) {
  co_await session_->add_init_script(std::move(script));
}

Locator Page::locator(std::string selector) {
  return Locator(session_, {{Locator::Step::selector, std::move(selector), {}, 0}});
}

Locator Page::get_by_role(std::string role, std::string name) {
  return Locator(session_, {{Locator::Step::role, std::move(role), std::move(name), 0}});
}

asio::awaitable<void> Page::wait_for_selector(std::string selector, std::chrono::milliseconds timeout) {
  Locator target = locator(std::move(selector));
  // The deadline text reuses the locator's own description, so a timeout names the selector it
  // waited for.
  co_await target.until_done("anyVisible", json::array(), {timeout, "waiting for " + target.description() + " to be visible"});
}

std::string Page::url() const { return session_->url(); }

bool Page::is_closed() const { return session_->closed(); }

asio::awaitable<void> Page::close() {
  // A detached tab has nothing left to close, which makes a second close() return at once.
  if (session_->detached()) co_return;
  if (!session_->close_requested()) {
    std::shared_ptr<BrowserContext> context = context_.lock();
    // The context may reset the tab for a later new_page; when it does, the tab stays open and
    // this page just lets go of it.
    if (context && co_await context->take_back(session_)) co_return;
  }
  // Created after take_back, so the five seconds bound only the closing itself.
  Deadline deadline(kCloseTimeout, "closing the page");
  // Checked again because the awaited take_back lets another close() or the context run in
  // between; mark_closing also keeps the destructor from posting a second close.
  if (!session_->close_requested()) {
    session_->mark_closing();
    try {
      json target = make_object("targetId", session_->target_id());
      co_await session_->connection().send("Target.closeTarget", std::move(target), {}, deadline);
    } catch (const Error&) {
      // Already going with its context or browser, or not answering: nothing more to do.
    }
  }
  // Returns once the browser reports the tab detached, or quietly when the deadline passes.
  co_await session_->wait_detached(deadline);
}

}  // namespace browser
