/*
 * Routes the browser session's auto-attach events. A page of ours that attaches waits in
 * unclaimed_pages_ until page_session() takes its session, and abandon_page() marks or closes a
 * page nobody will take. Every other attached target is resumed and, when it is a page, closed.
 * The attached_ signal wakes waiting claims on each new page and on on_closed(), whose reason
 * makes them throw.
 */
#include "browser/target_attach.hpp"

#include "browser/connection.hpp"

namespace browser {

void TargetAttach::on_browser_event(const std::string& method, const json& params) {
  if (method == "Target.detachedFromTarget") {
    std::string session_id = params.value("sessionId", std::string());
    // A detached unclaimed page is dropped, so no claim takes its dead session.
    std::erase_if(unclaimed_pages_, [&](const auto& page) { return page.second == session_id; });
    return;
  }
  if (method != "Target.attachedToTarget") return;
  std::string session_id = params.value("sessionId", std::string());
  const json& info = params.value("targetInfo", json::object());
  std::string target_id = info.value("targetId", std::string());
  bool page = info.value("type", std::string()) == "page";
  bool opened_by_page = !info.value("openerId", std::string()).empty();
  // erase() returns 1 for a page already abandoned, which then falls through and is closed like a
  // popup.
  if (page && !opened_by_page && !abandoned_pages_.erase(target_id)) {
    unclaimed_pages_[target_id] = session_id;
    attached_.notify_all();
    return;
  }
  connection_.set_handlers(session_id, {});
  // A paused popup can hold up its opener's script, so it runs before it goes.
  if (params.value("waitingForDebugger", false))
    connection_.post("Runtime.runIfWaitingForDebugger", json::object(), session_id);
  if (page) connection_.post("Target.closeTarget", make_object("targetId", target_id), {});
}

void TargetAttach::abandon_page(const std::string& target_id) {
  if (!unclaimed_pages_.erase(target_id)) {
    abandoned_pages_.insert(target_id);
    return;
  }
  connection_.post("Target.closeTarget", make_object("targetId", target_id), {});
}

void TargetAttach::on_closed(const std::string& reason) {
  close_reason_ = reason;
  attached_.notify_all();
}

asio::awaitable<std::string> TargetAttach::page_session(std::string target_id, Deadline deadline) {
  co_await attached_.wait_until(deadline, [&] {
    if (!close_reason_.empty()) throw Error(close_reason_);
    return unclaimed_pages_.count(target_id) > 0;
  });
  // extract() removes the entry, so each page is claimed once.
  auto node = unclaimed_pages_.extract(target_id);
  co_return node.mapped();
}

}  // namespace browser
