#pragma once

// Internal: what becomes of the targets the browser attaches us to on its own
// (auto-attach). A page we create arrives paused before its first document and
// waits there for its owner, who claims it with page_session(); it may arrive
// before the reply that names it. A page that a page opened (window.open, a
// target=_blank link, with or without an opener) is closed as soon as it
// appears: nobody reads it, and each keeps a renderer alive; so is a page of
// ours whose creator gave up on it. Any other target runs on. Part of a
// Connection; the same executor.

#include <utility>

#include <boost/asio/awaitable.hpp>

#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <string>

#include "browser/deadline.hpp"
#include "browser/signal.hpp"

namespace browser {

class Connection;

class TargetAttach {
 public:
  explicit TargetAttach(Connection& connection) : connection_(connection) {}
  TargetAttach(const TargetAttach&) = delete;
  TargetAttach& operator=(const TargetAttach&) = delete;

  // An event of the browser's own session.
  void on_browser_event(const std::string& method, const nlohmann::json& params);
  // The connection ended: waiting claims fail with `reason`.
  void on_closed(const std::string& reason);

  // The session of the page target `target_id` that we created, once attached.
  asio::awaitable<std::string> page_session(std::string target_id, Deadline deadline);
  // Nobody will claim the page `target_id`: closed now if attached, else as it attaches.
  void abandon_page(const std::string& target_id);

 private:
  Connection& connection_;
  std::string close_reason_;  // empty while open
  // Attached pages of ours not yet claimed: target id -> session id.
  std::map<std::string, std::string> unclaimed_pages_;
  std::set<std::string> abandoned_pages_;  // not attached yet
  Signal attached_;
};

}  // namespace browser
