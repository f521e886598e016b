/*
 * PageSession holds the state of one tab's DevTools session, built from the events its handlers
 * receive: lifecycle names per loader, committed loaders, the URL, in-flight request keys,
 * document responses, and the utility world's context id. Awaitable commands wait on that state
 * through changed_, and every event that changes something calls notify_all so each waiter
 * re-checks its predicate. attach() needs the object to be owned by a shared_ptr already, since
 * its handlers capture weak_from_this(); on a non-owned object that weak pointer is empty and no
 * event would arrive. renew() cleans the tab and passes the same target and session ids to a fresh
 * PageSession, marking this one released so its destructor leaves the handlers that now belong to
 * the new one.
 */
#include "browser/page_session.hpp"

#include <algorithm>

#include "common/async.hpp"
#include "dom_ops_js.hpp"
#include "injected_js.hpp"

namespace browser {
namespace {

// The same name registers the helper script and recognises its context in
// Runtime.executionContextCreated; the two must agree.
constexpr const char* kWorldName = "__hd_utility";
constexpr auto kQuietPeriod = std::chrono::milliseconds(500);

// Used both as the script for every new document and when a world has to be made later in
// utility_context().
std::string utility_source() { return std::string(kInjectedJs) + "\n" + std::string(kDomOpsJs); }

// The script's own text of an exception: "TypeError: x is undefined", no stack.
std::string exception_text(const json& details) {
  // Prefers the exception's description, then the JSON of a thrown non-Error value, then the
  // details' text; "\n    at " cuts the stack, so "TypeError: x\n    at f" becomes "TypeError: x".
  std::string text;
  if (auto exception = details.find("exception"); exception != details.end()) {
    text = exception->value("description", std::string());
    if (text.empty() && exception->contains("value")) text = (*exception)["value"].dump();
  }
  if (text.empty()) text = details.value("text", std::string("Evaluation failed"));
  if (auto stack = text.find("\n    at "); stack != std::string::npos) text.resize(stack);
  return text;
}

// call_in turns errors carrying these texts into ContextLost, which is what lets
// call_utility_retrying start over.
bool is_context_lost(const std::string& message) {
  return message.find("Cannot find context with specified id") != std::string::npos ||
         message.find("Execution context was destroyed") != std::string::npos ||
         message.find("Cannot find default execution context") != std::string::npos ||
         message.find("Inspected target navigated or closed") != std::string::npos;
}

Response to_response(const json& response) {
  Response result;
  result.status = response.value("status", 0);
  result.url = response.value("url", std::string());
  json headers = response.value("headers", json::object());
  // Names are lowercased, so "Content-Type" is stored as "content-type"; names differing only in
  // case collapse into one, and the last in iteration order wins. A non-string value is kept as
  // its JSON text.
  for (auto& [name, value] : headers.items()) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    result.headers[lower] = value.is_string() ? value.get<std::string>() : value.dump();
  }
  return result;
}

}  // namespace

const char* to_string(WaitUntil state) {
  switch (state) {
    case WaitUntil::load: return "load";
    case WaitUntil::domcontentloaded: return "domcontentloaded";
    case WaitUntil::networkidle: return "networkidle";
  }
  // Only reached by a value outside the enum.
  return "load";
}

PageSession::PageSession(std::shared_ptr<Connection> connection, std::string target_id, std::string session_id)
    : connection_(std::move(connection)),
      target_id_(std::move(target_id)),
      session_id_(std::move(session_id)),
      url_("about:blank"),
      quiet_since_(std::chrono::steady_clock::now()) {}

PageSession::~PageSession() {
  // A released session gave its session id to the renewed PageSession, whose handlers sit under
  // that same id; removing them here would deafen it. Child handlers are this object's own and
  // always go.
  if (!released_) connection_->remove_handlers(session_id_);
  for (auto& child : children_) connection_->remove_handlers(child);
}

void PageSession::attach() {
  std::weak_ptr<PageSession> weak = weak_from_this();
  // Weak captures keep the connection from holding the session alive; events arriving after it is
  // destroyed are dropped.
  connection_->set_handlers(
      session_id_, {[weak](const std::string& method, const json& params) {
                      if (auto self = weak.lock()) self->on_event(method, params);
                    },
                    [weak](const std::string& reason) {
                      if (auto self = weak.lock()) self->on_closed(reason);
                    }});
}

asio::awaitable<void> PageSession::initialize(std::string user_agent, std::optional<Viewport> viewport,
                                              bool java_script_enabled, std::vector<std::string> init_scripts,
                                              Deadline deadline) {
  java_script_enabled_ = java_script_enabled;
  // Every command is started together and gathered, so setup costs one round of waiting rather
  // than one per command.
  std::vector<asio::awaitable<json>> steps;
  steps.push_back(send("Page.enable", json::object(), deadline));
  steps.push_back(send("Page.setLifecycleEventsEnabled", make_object("enabled", true), deadline));
  steps.push_back(send("Runtime.enable", json::object(), deadline));
  steps.push_back(send("Network.enable", json::object(), deadline));
  steps.push_back(send("DOMStorage.enable", json::object(), deadline));
  // Runs the helpers in an isolated world of each new document, apart from the page's own scripts.
  steps.push_back(send("Page.addScriptToEvaluateOnNewDocument",
                       make_object("source", utility_source(), "worldName", kWorldName), deadline));
  for (auto& script : init_scripts)
    steps.push_back(send("Page.addScriptToEvaluateOnNewDocument", make_object("source", script), deadline));
  if (!user_agent.empty())
    steps.push_back(send("Emulation.setUserAgentOverride", make_object("userAgent", user_agent), deadline));
  if (viewport)
    steps.push_back(send("Emulation.setDeviceMetricsOverride",
                         make_object("width", viewport->width, "height", viewport->height, "deviceScaleFactor", 1,
                                     "mobile", false),
                         deadline));
  if (!java_script_enabled)
    steps.push_back(send("Emulation.setScriptExecutionDisabled", make_object("value", true), deadline));
  // Parallel pages all behave as the focused one.
  steps.push_back(send("Emulation.setFocusEmulationEnabled", make_object("enabled", true), deadline));
  // With flatten, child targets get their own session ids on this connection, which is how the
  // Target.attachedToTarget branch addresses them. waitForDebuggerOnStart makes each child wait to
  // be resumed there.
  steps.push_back(send("Target.setAutoAttach",
                       make_object("autoAttach", true, "waitForDebuggerOnStart", true, "flatten", true), deadline));
  steps.push_back(send("Runtime.runIfWaitingForDebugger", json::object(), deadline));
  // Each outcome is checked only after every step has finished; the first failure, in the order
  // the steps were pushed, is rethrown.
  for (auto& outcome : co_await common::gather(std::move(steps)))
    if (outcome.error) std::rethrow_exception(outcome.error);
}

asio::awaitable<json> PageSession::send(std::string method, json params, Deadline deadline) {
  check_open();
  co_return co_await connection_->send(std::move(method), std::move(params), session_id_, deadline);
}

void PageSession::check_open() const {
  // Once closed, every command fails with the recorded reason before anything is sent.
  if (closed_) throw Error(close_reason_);
}

// ---- Events ---------------------------------------------------------------------------------

void PageSession::on_event(const std::string& method, const json& params) {
  if (method.rfind("Network.", 0) == 0) {
    on_network_event(session_id_, method, params);
  } else if (method == "Page.lifecycleEvent") {
    // Only the main frame counts, whose frame id is the target id.
    if (params.value("frameId", std::string()) != target_id_) return;
    std::string loader = params.value("loaderId", std::string());
    std::string name = params.value("name", std::string());
    // "init" starts a new load of that loader, so events of its earlier load must not satisfy a
    // wait.
    if (name == "init") lifecycle_[loader].clear();
    lifecycle_[loader].insert(name);
  } else if (method == "Page.frameRequestedNavigation") {
    // Counts only navigations of the main frame within this tab, leaving out javascript: URLs,
    // which do not leave the document; act() compares this counter.
    if (params.value("frameId", std::string()) != target_id_ ||
        params.value("disposition", std::string()) != "currentTab" ||
        params.value("url", std::string()).rfind("javascript:", 0) == 0)
      return;
    ++navigations_requested_;
    navigation_pending_ = true;
  } else if (method == "Page.frameStoppedLoading") {
    // Also the end of a navigation that never committed: a 204, a download.
    if (params.value("frameId", std::string()) != target_id_) return;
    navigation_pending_ = false;
  } else if (method == "Page.frameNavigated") {
    const json& frame = params["frame"];
    // A frame with a parent is a subframe; only a main-frame commit moves loader_ and the URL and
    // restarts the quiet clock.
    if (frame.contains("parentId")) return;
    navigation_pending_ = false;
    loader_ = frame.value("loaderId", std::string());
    committed_.insert(loader_);
    url_ = frame.value("url", url_);
    quiet_since_ = std::chrono::steady_clock::now();
  } else if (method == "Page.navigatedWithinDocument") {
    if (params.value("frameId", std::string()) != target_id_) return;
    navigation_pending_ = false;
    url_ = params.value("url", url_);
  } else if (method == "Runtime.executionContextCreated") {
    const json& context = params["context"];
    const json& aux = context.value("auxData", json::object());
    // Records the context only for our world in the main frame; worlds of subframes or other names
    // are ignored.
    if (context.value("name", std::string()) == kWorldName && aux.value("frameId", std::string()) == target_id_)
      utility_context_ = context.value("id", 0);
  } else if (method == "Runtime.executionContextDestroyed") {
    // Resets only when the destroyed context is ours.
    if (utility_context_ && params.value("executionContextId", -1) == *utility_context_) utility_context_.reset();
  } else if (method == "Runtime.executionContextsCleared") {
    utility_context_.reset();
  } else if (method == "Target.attachedToTarget") {
    std::string child = params.value("sessionId", std::string());
    bool paused = params.value("waitingForDebugger", false);
    std::weak_ptr<PageSession> weak = weak_from_this();
    // Only iframe children get event handlers and Network.enable; any other kind of child gets
    // empty handlers and is just resumed.
    if (params["targetInfo"].value("type", std::string()) == "iframe") {
      reusable_ = false;  // a frame of another site: its storage is out of our reach
      // Requests of out-of-process frames count for network idleness too.
      children_.insert(child);
      connection_->set_handlers(child, {[weak, child](const std::string& method, const json& params) {
                                          if (auto self = weak.lock()) self->on_child_event(child, method, params);
                                        },
                                        [weak, child](const std::string&) {
                                          if (auto self = weak.lock()) self->on_child_event(child, "closed", {});
                                        }});
      connection_->post("Network.enable", json::object(), child);
    } else {
      connection_->set_handlers(child, {});
    }
    // Without this a child made by auto-attach would stay paused, waiting for a debugger.
    if (paused) connection_->post("Runtime.runIfWaitingForDebugger", json::object(), child);
    return;
  } else if (method.rfind("DOMStorage.", 0) == 0) {
    // The tab's session storage outlives its documents, and nothing takes it away.
    if (!params.value("storageId", json::object()).value("isLocalStorage", true)) reusable_ = false;
    return;
  } else if (method == "Page.windowOpen") {
    reusable_ = false;  // the new window may hold on to this one
    return;
  } else if (method == "Page.javascriptDialogClosed") {
    dialog_open_ = false;
    return;
  } else if (method == "Page.javascriptDialogOpening") {
    // dialog_open_ stays set until javascriptDialogClosed arrives, and renew() refuses a tab while
    // it is set.
    dialog_open_ = true;
    // Nobody is there to answer: dismiss at once, but let a page being left go.
    bool leaving = params.value("type", std::string()) == "beforeunload";
    // accept is true only for beforeunload, so leaving a page goes ahead and every other dialog is
    // dismissed.
    connection_->post("Page.handleJavaScriptDialog", make_object("accept", leaving), session_id_);
    return;
  } else if (method == "Inspector.targetCrashed") {
    reusable_ = false;
    closed_ = true;
    // A crash closes the session with its own reason; on_closed later keeps it instead of its own.
    close_reason_ = "Target crashed";
  } else {
    // Events not handled above wake no waiter.
    return;
  }
  changed_.notify_all();
}

void PageSession::on_child_event(const std::string& child, const std::string& method, const json& params) {
  // "closed" is not a protocol event; the child's close handler passes it in.
  if (method == "closed") {
    children_.erase(child);
    // Its requests will never finish now.
    std::string prefix = child + ":";
    // Keys are "session:requestId", so the prefix picks out exactly this child's requests.
    std::erase_if(in_flight_, [&](const std::string& key) { return key.rfind(prefix, 0) == 0; });
    // Restarts the quiet clock when the child's departure leaves nothing in flight.
    if (in_flight_.empty()) quiet_since_ = std::chrono::steady_clock::now();
    changed_.notify_all();
  } else if (method.rfind("Network.", 0) == 0) {
    on_network_event(child, method, params);
  }
}

void PageSession::on_network_event(const std::string& scope, const std::string& method, const json& params) {
  // Scoping by session id keeps equal request ids from different sessions apart.
  std::string key = scope + ":" + params.value("requestId", std::string());
  if (method == "Network.requestWillBeSent") {
    in_flight_.insert(key);
  } else if (method == "Network.loadingFinished" || method == "Network.loadingFailed") {
    // erase() returns 0 for a request never seen, so the clock restarts only when the last known
    // request ends.
    if (in_flight_.erase(key) && in_flight_.empty()) quiet_since_ = std::chrono::steady_clock::now();
  } else if (method == "Network.responseReceived") {
    // A main-frame navigation's request id is its loader id.
    std::string loader = params.value("loaderId", std::string());
    // Only the main frame's own document request is kept, the one whose request id equals its
    // loader id; subresources and subframe documents are skipped.
    if (scope == session_id_ && params.value("type", std::string()) == "Document" &&
        params.value("frameId", std::string()) == target_id_ && params.value("requestId", std::string()) == loader)
      responses_[loader] = to_response(params["response"]);
  } else {
    return;
  }
  changed_.notify_all();
}

void PageSession::on_closed(const std::string& reason) {
  // The first reason stays; a crash reported earlier is not overwritten by the later detach.
  if (!closed_) {
    closed_ = true;
    close_reason_ = reason;
  }
  detached_ = true;
  changed_.notify_all();
}

asio::awaitable<void> PageSession::wait_detached(Deadline deadline) {
  while (!detached_ && !deadline.expired()) co_await changed_.wait(deadline.at());
}

// ---- Reuse ---------------------------------------------------------------------------------

asio::awaitable<void> PageSession::add_init_script(std::string script) {
  json added = co_await send("Page.addScriptToEvaluateOnNewDocument",
                             make_object("source", std::move(script)));
  // Identifiers are kept so renew() can take these scripts away before the tab serves another
  // page.
  init_script_ids_.push_back(added.value("identifier", std::string()));
}

asio::awaitable<std::shared_ptr<PageSession>> PageSession::renew(Deadline deadline) {
  // A closed or tainted tab cannot be reused, and the caller then closes it instead.
  if (closed_ || !reusable_) co_return nullptr;
  // From here the old page's calls fail; only the cleaning speaks to the tab.
  closed_ = true;
  close_reason_ = "Target closed";
  changed_.notify_all();
  auto command = [&](const char* method, json params) {
    return connection_->send(method, std::move(params), session_id_, deadline);
  };
  try {
    // Stop the document's timers and callbacks; what it still runs on its way
    // out (pagehide) is heard as it happens.
    co_await command("Emulation.setScriptExecutionDisabled", make_object("value", true));
    for (auto& id : init_script_ids_)
      co_await command("Page.removeScriptToEvaluateOnNewDocument", make_object("identifier", id));
    json navigated =
        co_await command("Page.navigate", make_object("url", "about:blank", "frameId", target_id_));
    std::string blank = navigated.value("loaderId", std::string());
    // Waits until the blank loader has committed and fired load; a detach or a new taint during
    // the wait throws, which the catch below turns into nullptr.
    co_await changed_.wait_until(deadline, [&] {
      if (detached_ || !reusable_) throw Error("Target closed");
      return loader_ == blank && lifecycle_[blank].count("load") > 0;
    });
    // Scripts are switched back on only for a tab that had them in the first place.
    if (java_script_enabled_)
      co_await command("Emulation.setScriptExecutionDisabled", make_object("value", false));
    // window.name survives navigation within the tab, so it would carry over into the next page.
    co_await command("Runtime.evaluate", make_object("expression", "window.name = ''"));
    co_await command("Page.resetNavigationHistory", json::object());
  } catch (const Error&) {
    co_return nullptr;
  }
  // Checked again because the awaited steps let events arrive: an open dialog or a still-attached
  // child frame means the tab is not clean.
  if (detached_ || !reusable_ || dialog_open_ || !children_.empty()) co_return nullptr;
  auto renewed = std::make_shared<PageSession>(connection_, target_id_, session_id_);
  renewed->java_script_enabled_ = java_script_enabled_;
  renewed->attach();
  // released_ keeps the destructor from removing handlers the renewed session now owns; detached_
  // lets wait_detached and close() return.
  released_ = detached_ = true;
  changed_.notify_all();
  co_return renewed;
}

// ---- Navigation -----------------------------------------------------------------------------

bool PageSession::reached(WaitUntil state) const {
  // Throws once closed, so waits built on it fail instead of hanging.
  check_open();
  // The first blank document of a new tab counts as loaded.
  if (loader_.empty()) return true;
  auto found = lifecycle_.find(loader_);
  if (found == lifecycle_.end()) return false;
  const auto& events = found->second;
  switch (state) {
    case WaitUntil::domcontentloaded: return events.count("DOMContentLoaded") > 0;
    case WaitUntil::load: return events.count("load") > 0;
    case WaitUntil::networkidle:
      // Needs load, nothing in flight and 500 ms since the last request ended: a last request
      // ending at t gives false at t+300 ms and true from t+500 ms.
      return events.count("load") > 0 && in_flight_.empty() &&
             std::chrono::steady_clock::now() - quiet_since_ >= kQuietPeriod;
  }
  return false;
}

asio::awaitable<void> PageSession::wait_for_load_state(WaitUntil state, Deadline deadline) {
  while (!reached(state)) {
    if (deadline.expired()) throw deadline.error();
    auto until = deadline.at();
    // Idleness is reached by time passing, not by an event.
    if (state == WaitUntil::networkidle && in_flight_.empty()) until = std::min(until, quiet_since_ + kQuietPeriod);
    co_await changed_.wait(until);
  }
}

asio::awaitable<void> PageSession::act(asio::awaitable<void> action, Deadline deadline) {
  // Taken before the action, so only navigations the action causes move the counter.
  const std::uint64_t requested_before = navigations_requested_;
  co_await std::move(action);
  try {
    // The renderer's events come ahead of its answer to a later command: after
    // this round trip, a navigation the action asked for has been seen.
    co_await send("Page.enable", json::object(), deadline);
  } catch (const Error&) {
    // A failed round trip leaves the page for the next call to report.
    co_return;  // the page is gone or hangs; the next call will say so
  }
  if (navigations_requested_ == requested_before) co_return;
  // Wakes on commit, same-document navigation or stopped loading, or when the tab closes.
  co_await changed_.wait_until(deadline, [&] { return !navigation_pending_ || closed_; });
}

asio::awaitable<std::optional<Response>> PageSession::navigate(std::string url, WaitUntil state,
                                                               Deadline deadline) {
  // Cleared so a response recorded for an earlier navigation cannot answer this one.
  responses_.clear();
  json result = co_await send("Page.navigate", make_object("url", url, "frameId", target_id_), deadline);
  std::string loader = result.value("loaderId", std::string());
  if (auto error = result.value("errorText", std::string()); !error.empty()) {
    // A response that became a download still answers the navigation.
    if (auto found = responses_.find(loader); found != responses_.end()) co_return found->second;
    throw Error(error + " at " + url);
  }
  if (loader.empty()) co_return std::nullopt;  // same document
  // committed_ is checked too, since reached() alone would judge whatever document loaded before.
  co_await changed_.wait_until(deadline, [&] { return committed_.count(loader) && reached(state); });
  if (auto found = responses_.find(loader); found != responses_.end()) co_return found->second;
  co_return std::nullopt;
}

// ---- Evaluation -----------------------------------------------------------------------------

asio::awaitable<json> PageSession::evaluate_main(std::string expression, Deadline deadline) {
  // Without a contextId the expression runs in the page's main world; awaitPromise makes a
  // promise's settled value the reply.
  json reply = co_await send("Runtime.evaluate",
                             make_object("expression", expression, "returnByValue", true, "awaitPromise", true,
                                         "userGesture", true),
                             deadline);
  if (reply.contains("exceptionDetails")) throw Error(exception_text(reply["exceptionDetails"]));
  co_return reply["result"].value("value", json());
}

asio::awaitable<int> PageSession::utility_context(Deadline deadline) {
  // The cached id stays valid until a context event or a lost-context error resets it.
  if (utility_context_) co_return *utility_context_;
  // A document made before our script was registered (the first blank one)
  // has no world yet; make it and load the helpers into it.
  json world = co_await send("Page.createIsolatedWorld",
                             make_object("frameId", target_id_, "worldName", kWorldName, "grantUniveralAccess", true),
                             deadline);
  int id = world.value("executionContextId", 0);
  json reply = co_await send("Runtime.evaluate", make_object("expression", utility_source(), "contextId", id), deadline);
  if (reply.contains("exceptionDetails")) throw Error(exception_text(reply["exceptionDetails"]));
  utility_context_ = id;
  co_return id;
}

asio::awaitable<json> PageSession::call_in(int context_id, std::string function_declaration, json arguments,
                                           bool by_value, Deadline deadline) {
  // Each argument goes as a by-value call argument, {"value": argument}.
  json args = json::array();
  for (auto& argument : arguments) args.push_back(make_object("value", argument));
  json reply;
  try {
    reply = co_await send("Runtime.callFunctionOn",
                          make_object("functionDeclaration", function_declaration, "executionContextId", context_id,
                                      "arguments", std::move(args), "returnByValue", by_value, "awaitPromise", true),
                          deadline);
  } catch (const TimeoutError&) {
    throw;
  } catch (const Error& error) {
    // On a closed session the loss is passed on as a plain Error, so call_utility_retrying stops;
    // only the failing id is dropped from the cache, forcing the next call to fetch a context
    // again.
    if (!closed_ && is_context_lost(error.what())) {
      if (utility_context_ == context_id) utility_context_.reset();
      throw ContextLost(error.what());
    }
    throw;
  }
  if (reply.contains("exceptionDetails")) {
    std::string text = exception_text(reply["exceptionDetails"]);
    // The script's own exception text can also name a lost context.
    if (is_context_lost(text)) throw ContextLost(text);
    throw Error(text);
  }
  // By value the plain result comes back; otherwise the whole remote object, which
  // call_utility_handle returns.
  co_return by_value ? reply["result"].value("value", json()) : reply["result"];
}

asio::awaitable<json> PageSession::call_utility(std::string function_declaration, json arguments,
                                                Deadline deadline) {
  int id = co_await utility_context(deadline);
  co_return co_await call_in(id, function_declaration, std::move(arguments), true, deadline);
}

asio::awaitable<json> PageSession::call_utility_retrying(std::string function_declaration,
                                                         json arguments, Deadline deadline) {
  // Loops on ContextLost only, each time through call_utility again; other errors, and an expired
  // deadline, end the loop.
  for (;;) {
    try {
      co_return co_await call_utility(function_declaration, arguments, deadline);
    } catch (const ContextLost&) {
      if (deadline.expired()) throw deadline.error();
    }
  }
}

// Same as call_utility but returns the remote object rather than its value.
asio::awaitable<json> PageSession::call_utility_handle(std::string function_declaration, json arguments,
                                                       Deadline deadline) {
  int id = co_await utility_context(deadline);
  co_return co_await call_in(id, function_declaration, std::move(arguments), false, deadline);
}

}  // namespace browser
