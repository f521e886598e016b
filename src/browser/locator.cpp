/*
 * Locators are immutable lists of steps that are turned into JSON and resolved again in the page
 * on every use, by the __hdDom helpers that call_utility runs. Helper answers carry a state: "ok"
 * with a value, "none", "many" or "error". until_done() and evaluate() poll until "ok", stopping
 * on "many" or "error" and pausing between attempts with growing waits that a page change cuts
 * short. A lost execution context, as a navigation causes, counts as "none" and is retried. click,
 * fill and press first resolve through the helpers, then act through Mouse or Keyboard on the same
 * session.
 */
#include "browser/locator.hpp"

#include <algorithm>

#include "browser/page_session.hpp"

namespace browser {
namespace {

// Poll pauses while an element is not there or not ready yet; page events end a pause early.
constexpr std::chrono::milliseconds kPollPauses[] = {std::chrono::milliseconds(0), std::chrono::milliseconds(20),
                                                     std::chrono::milliseconds(50), std::chrono::milliseconds(100),
                                                     std::chrono::milliseconds(100), std::chrono::milliseconds(250)};

// Used only in descriptions, as in locator('a').
std::string quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

Locator::Locator(std::shared_ptr<PageSession> page, std::vector<Step> steps)
    : page_(std::move(page)), steps_(std::move(steps)) {}

// Copies the steps, so the original locator is unchanged and derived locators share only the page
// session.
Locator Locator::with(Step step) const {
  auto steps = steps_;
  steps.push_back(std::move(step));
  return Locator(page_, std::move(steps));
}

// The step fields are kind, text, name and position, in that order.
Locator Locator::locator(std::string selector) const { return with({Step::selector, std::move(selector), {}, 0}); }
Locator Locator::first() const { return nth(0); }
Locator Locator::nth(int index) const { return with({Step::index, {}, {}, index}); }

// For example, steps selector "ul" then index 1 give "locator('ul').nth(1)". An index of 0 always
// prints as "first", even when it was built with nth(0).
std::string Locator::description() const {
  std::string text;
  for (auto& step : steps_) {
    if (!text.empty()) text += ".";
    switch (step.kind) {
      case Step::selector: text += "locator(" + quoted(step.text) + ")"; break;
      case Step::role: text += "get_by_role(" + quoted(step.text) + ", name=" + quoted(step.name) + ")"; break;
      case Step::index: text += step.position == 0 ? "first" : "nth(" + std::to_string(step.position) + ")"; break;
    }
  }
  return text;
}

// For example, the same steps give [{"selector":"ul"},{"index":1}], the first argument of every
// helper call.
nlohmann::json Locator::steps_json() const {
  json steps = json::array();
  for (auto& step : steps_) {
    switch (step.kind) {
      case Step::selector: steps.push_back({{"selector", step.text}}); break;
      case Step::role: steps.push_back({{"role", step.text}, {"name", step.name}}); break;
      case Step::index: steps.push_back({{"index", step.position}}); break;
    }
  }
  return steps;
}

// Only "many" and "error" throw; "ok", "none" or a missing state return, so the caller can retry.
// For example, a count of 3 gives "strict mode violation: locator('a') resolved to 3 elements".
void Locator::throw_if_failed(const json& answer) const {
  std::string state = answer.value("state", std::string());
  if (state == "many")
    throw Error("strict mode violation: " + description() + " resolved to " +
                std::to_string(answer.value("count", 0)) + " elements");
  if (state == "error") throw Error(answer.value("message", std::string("Evaluation failed")));
}

// Attempts 0 to 5 pause for 0, 20, 50, 100, 100 and 250 ms, and later attempts stay at 250 ms. The
// wait ends at whichever comes first: the pause, the deadline or a page change. check_open then
// fails if the page closed during the wait.
asio::awaitable<void> Locator::pause_before_retry(std::size_t attempt, const Deadline& deadline) const {
  if (deadline.expired()) throw deadline.error();
  auto pause = kPollPauses[std::min(attempt, std::size(kPollPauses) - 1)];
  co_await page_->changed().wait(std::min(deadline.at(), Deadline::Clock::now() + pause));
  page_->check_open();
}

asio::awaitable<nlohmann::json> Locator::until_done(const char* operation, nlohmann::json extra,
                                                    Deadline deadline) const {
  // For example, operation "attribute" gives a call of __hdDom.attribute(steps, name).
  std::string function = std::string("(steps, ...args) => __hdDom.") + operation + "(steps, ...args)";
  for (std::size_t attempt = 0;; ++attempt) {
    // The arguments are rebuilt on each attempt because they are moved into the call.
    json arguments = make_array(steps_json());
    for (auto& argument : extra) arguments.push_back(argument);
    json answer;
    try {
      answer = co_await page_->call_utility(function, std::move(arguments), deadline);
    } catch (const PageSession::ContextLost&) {
      answer = make_object("state", "none");  // a navigation replaced the document: look again in the new one
    }
    // Only "ok" ends the loop; any other state that does not throw counts as not there yet.
    if (answer.value("state", std::string()) == "ok") co_return answer["value"];
    throw_if_failed(answer);
    co_await pause_before_retry(attempt, deadline);
  }
}

// Builds nth(i) for each current match. These re-resolve on use, so they may point elsewhere if
// the page changes in between.
asio::awaitable<std::vector<Locator>> Locator::all() const {
  int matches = co_await count();
  std::vector<Locator> result;
  for (int i = 0; i < matches; ++i) result.push_back(nth(i));
  co_return result;
}

// Uses the retrying call rather than until_done, because zero matches is a valid answer here, not
// something to wait for.
asio::awaitable<int> Locator::count() const {
  Deadline deadline(kDefaultTimeout, "counting " + description());
  json answer = co_await page_->call_utility_retrying("(steps) => __hdDom.count(steps)",
                                                      make_array(steps_json()), deadline);
  if (answer.value("state", std::string()) == "error")
    throw Error(answer.value("message", std::string()));
  co_return answer["value"].get<int>();
}

asio::awaitable<std::optional<std::string>> Locator::get_attribute(std::string name,
                                                                   std::chrono::milliseconds timeout) const {
  // A null value from the helper means the attribute is absent.
  json value = co_await until_done("attribute", make_array(name), {timeout, "waiting for " + description()});
  if (value.is_null()) co_return std::nullopt;
  co_return value.get<std::string>();
}

asio::awaitable<std::string> Locator::inner_text(std::chrono::milliseconds timeout) const {
  json value = co_await until_done("innerText", json::array(), {timeout, "waiting for " + description()});
  // A non-string value gives an empty string.
  co_return value.is_string() ? value.get<std::string>() : std::string();
}

asio::awaitable<std::string> Locator::inner_html(std::chrono::milliseconds timeout) const {
  json value = co_await until_done("innerHTML", json::array(), {timeout, "waiting for " + description()});
  co_return value.is_string() ? value.get<std::string>() : std::string();
}

// Fetches the element as a remote object handle. When it is a DOM node, the user function is
// called on that handle with the element as its argument. Otherwise the handle's value is the
// helper's answer as a JSON string. If the context is lost, the element stays null and counts as
// "none".
asio::awaitable<nlohmann::json> Locator::evaluate(std::string function_source, std::chrono::milliseconds timeout) const {
  Deadline deadline(timeout, "waiting for " + description());
  for (std::size_t attempt = 0;; ++attempt) {
    json element;
    try {
      element = co_await page_->call_utility_handle("(steps) => __hdDom.element(steps)", make_array(steps_json()),
                                                    deadline);
    } catch (const PageSession::ContextLost&) {
    }
    if (element.value("subtype", std::string()) == "node") {
      std::string object_id = element.value("objectId", std::string());
      json reply = co_await page_->send(
          "Runtime.callFunctionOn",
          make_object("functionDeclaration", function_source, "objectId", object_id, "arguments",
                      make_array(make_object("objectId", object_id)), "returnByValue", true, "awaitPromise", true),
          deadline);
      // The handle is released after every call, even one that threw, by a post whose reply is not
      // awaited.
      page_->connection().post("Runtime.releaseObject", make_object("objectId", object_id), page_->session_id());
      if (reply.contains("exceptionDetails")) {
        const json& details = reply["exceptionDetails"];
        std::string text = details.contains("exception") ? details["exception"].value("description", std::string())
                                                         : details.value("text", std::string());
        // The error keeps only the text before the first stack frame, so "TypeError: x\n    at f"
        // becomes "TypeError: x".
        throw Error(text.substr(0, text.find("\n    at ")));
      }
      // A result without a value, such as undefined, gives a null json.
      co_return reply["result"].value("value", json());
    }
    json answer = element.is_object() && element.contains("value")
                      ? json::parse(element["value"].get<std::string>(), nullptr, false)
                      : make_object("state", "none");
    throw_if_failed(answer);
    co_await pause_before_retry(attempt, deadline);
  }
}

// A single check without polling: "many" or "error" throw, and any answer without a value counts
// as false.
asio::awaitable<bool> Locator::is_visible(std::chrono::milliseconds timeout) const {
  Deadline deadline(timeout, "checking visibility of " + description());
  try {
    json answer =
        co_await page_->call_utility("(steps) => __hdDom.isVisible(steps)", make_array(steps_json()), deadline);
    throw_if_failed(answer);
    co_return answer.value("value", false);
  } catch (const PageSession::ContextLost&) {
    co_return false;  // the document is being replaced: nothing is visible
  }
}

// Coordinates missing from the answer default to 0. The Mouse shares the session's stored
// position.
asio::awaitable<void> Locator::click(std::chrono::milliseconds timeout) const {
  Deadline deadline(timeout, "waiting for " + description() + " to be visible, enabled and stable");
  json point = co_await until_done("clickPoint", json::array(), deadline);
  Mouse mouse(page_);
  co_await mouse.click(point.value("x", 0.0), point.value("y", 0.0));
}

// An empty text presses Delete, removing the content that selectForFill selected, rather than
// inserting nothing.
asio::awaitable<void> Locator::fill(std::string text, std::chrono::milliseconds timeout) const {
  Deadline deadline(timeout, "waiting for " + description() + " to be editable");
  co_await until_done("selectForFill", json::array(), deadline);
  Keyboard keyboard(page_);
  if (text.empty())
    co_await keyboard.press("Delete");
  else
    co_await keyboard.insert_text(std::move(text));
}

asio::awaitable<void> Locator::press(std::string key, std::chrono::milliseconds timeout) const {
  // Waits until the element can be focused before the key is pressed.
  co_await until_done("focus", json::array(), {timeout, "waiting for " + description()});
  Keyboard keyboard(page_);
  co_await keyboard.press(std::move(key));
}

asio::awaitable<nlohmann::json> Locator::evaluate_all(std::string function_source,
                                                      std::chrono::milliseconds timeout) const {
  Deadline deadline(timeout, "evaluating over " + description());
  // Line breaks keep a source that ends in a comment from swallowing the call.
  std::string function = "(steps) => (\n" + function_source + "\n)(__hdDom.matches(steps))";
  // Retries only a lost context, at once and without a pause, until the deadline passes; any other
  // error propagates.
  for (;;) {
    try {
      co_return co_await page_->call_utility(function, make_array(steps_json()), deadline);
    } catch (const PageSession::ContextLost&) {
      if (deadline.expired()) throw deadline.error();
    }
  }
}

}  // namespace browser
