#pragma once

// Internal: the protocol session of one page. It folds the page's events into
// the state that navigation, load-state waits and evaluation rely on: the main
// frame's committed documents and their lifecycle, the main documents'
// responses, the requests in flight (in the page and its out-of-process
// frames), and the isolated world that runs our DOM helpers. Shared by the
// Page, its Locators, Keyboard and Mouse; one executor.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "browser/connection.hpp"
#include "browser/context.hpp"
#include "browser/page.hpp"
#include "browser/response.hpp"
#include "browser/signal.hpp"

namespace browser {

class PageSession : public std::enable_shared_from_this<PageSession> {
 public:
  PageSession(std::shared_ptr<Connection> connection, std::string target_id, std::string session_id);
  ~PageSession();

  // Subscribes to the session's events; call once, before enabling domains.
  void attach();
  // Enables the domains we listen to, applies the context's settings and init
  // scripts, and resumes the paused target, all before `deadline`.
  asio::awaitable<void> initialize(std::string user_agent, std::optional<Viewport> viewport,
                                   bool java_script_enabled, std::vector<std::string> init_scripts,
                                   Deadline deadline);

  // Adds a script run in every later document of this tab, until renew().
  asio::awaitable<void> add_init_script(std::string script);

  // Cleans the tab for another page: its document stopped and replaced by a
  // blank one; its history, own init scripts and window name gone. Returns
  // the clean tab's new session, and this one ends as if its tab had closed.
  // Returns nullptr, with this one closed but its tab still there, when the
  // tab saw what cleaning cannot undo (a crash, a popup, an open dialog,
  // session storage written, a frame of another site) or a step fails.
  asio::awaitable<std::shared_ptr<PageSession>> renew(Deadline deadline);

  // A command to this page; throws Error("Target closed") once it is gone.
  asio::awaitable<json> send(std::string method, json params, Deadline deadline);
  asio::awaitable<json> send(std::string method, json params = json::object()) {
    return send(std::move(method), std::move(params), Deadline::none());
  }

  // Navigates the main frame and waits for `state` of the new document.
  asio::awaitable<std::optional<Response>> navigate(std::string url, WaitUntil state, Deadline deadline);
  // Runs an input `action`. When it made the main frame ask for a navigation
  // (a link, a form, a script), waits until that navigation commits or ends
  // without a document, so that what follows sees the page it leads to.
  asio::awaitable<void> act(asio::awaitable<void> action, Deadline deadline);
  // Waits until the current document has reached `state`.
  asio::awaitable<void> wait_for_load_state(WaitUntil state, Deadline deadline);

  // Evaluates in the main world; the result by value.
  asio::awaitable<json> evaluate_main(std::string expression, Deadline deadline);
  // Calls a function of our isolated world with JSON arguments; the result by
  // value. Throws Error with the script's message when it throws, and
  // ContextLost when the document went away during the call.
  asio::awaitable<json> call_utility(std::string function_declaration, json arguments,
                                     Deadline deadline);
  // As call_utility, but when the document goes away during the call, calls
  // again in the next one until `deadline`.
  asio::awaitable<json> call_utility_retrying(std::string function_declaration, json arguments,
                                              Deadline deadline);
  // As call_utility, but the result stays in the page: the remote object.
  asio::awaitable<json> call_utility_handle(std::string function_declaration, json arguments,
                                            Deadline deadline);

  // The document went away while a call ran in it; callers that poll retry.
  struct ContextLost : Error {
    using Error::Error;
  };

  void check_open() const;
  bool closed() const { return closed_; }
  // Whether the browser has ended the session: the tab, its context or the browser is gone.
  bool detached() const { return detached_; }
  bool close_requested() const { return close_requested_; }
  // Calls fail from now on; the tab itself goes when the browser has closed it.
  void mark_closing() { closed_ = close_requested_ = true, close_reason_ = "Target closed"; }
  // Waits until detached() or the deadline; never throws.
  asio::awaitable<void> wait_detached(Deadline deadline);
  const std::string& target_id() const { return target_id_; }
  const std::string& session_id() const { return session_id_; }
  const std::string& url() const { return url_; }
  Connection& connection() { return *connection_; }
  // Notified whenever the page's state changes; pollers wait on it too.
  Signal& changed() { return changed_; }

  // Where the mouse is, in viewport CSS pixels; wheel turns happen there.
  double mouse_x = 0, mouse_y = 0;

 private:
  void on_event(const std::string& method, const json& params);
  void on_child_event(const std::string& child, const std::string& method, const json& params);
  void on_network_event(const std::string& scope, const std::string& method, const json& params);
  void on_closed(const std::string& reason);
  bool reached(WaitUntil state) const;
  asio::awaitable<int> utility_context(Deadline deadline);
  asio::awaitable<json> call_in(int context_id, std::string function_declaration, json arguments,
                                bool by_value, Deadline deadline);

  std::shared_ptr<Connection> connection_;
  std::string target_id_;   // also the main frame's id
  std::string session_id_;
  bool closed_ = false;
  bool close_requested_ = false;
  bool detached_ = false;
  std::string close_reason_;
  std::string url_;
  Signal changed_;

  std::string loader_;                                   // the main frame's current document
  std::set<std::string> committed_;                      // loaders that committed
  std::map<std::string, std::set<std::string>> lifecycle_;  // loader -> events reached
  std::map<std::string, Response> responses_;            // loader -> main document response
  std::uint64_t navigations_requested_ = 0;              // by the document, for the main frame
  bool navigation_pending_ = false;                      // the last of them has not ended yet

  std::set<std::string> in_flight_;                      // scope + request id
  std::chrono::steady_clock::time_point quiet_since_;    // when in_flight_ last became empty
  std::set<std::string> children_;                       // sessions of out-of-process frames

  std::optional<int> utility_context_;

  // What renew() relies on.
  bool java_script_enabled_ = true;
  bool reusable_ = true;  // nothing happened that cleaning cannot undo
  bool dialog_open_ = false;
  bool released_ = false;  // the tab went on to a new session
  std::vector<std::string> init_script_ids_;
};

}  // namespace browser
