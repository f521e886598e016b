#pragma once

#include <utility>

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "browser/deadline.hpp"

namespace browser {

namespace asio = boost::asio;

class PageSession;

// A way to find elements of a page, resolved again at every use, so it never
// goes stale. Cheap to copy; keeps its page's session alive, and fails with
// Error("Target closed") once the page is closed. Operations on one element
// are strict: they fail when the locator matches several elements, and wait
// (up to their time-out; zero: no limit) while it matches none. Use it on the
// page's executor.
class Locator {
 public:
  // Matches of `selector` inside each match of this locator.
  Locator locator(std::string selector) const;
  // The first match.
  Locator first() const;
  // The match at `index` (from 0; negative counts from the end).
  Locator nth(int index) const;

  // One locator per current match, in document order.
  asio::awaitable<std::vector<Locator>> all() const;
  // The number of current matches.
  asio::awaitable<int> count() const;

  // The attribute's value, or nullopt when the element lacks it.
  asio::awaitable<std::optional<std::string>> get_attribute(std::string name,
                                                            std::chrono::milliseconds timeout = kDefaultTimeout) const;
  // The element's rendered text (innerText).
  asio::awaitable<std::string> inner_text(std::chrono::milliseconds timeout = kDefaultTimeout) const;
  // The element's inner HTML.
  asio::awaitable<std::string> inner_html(std::chrono::milliseconds timeout = kDefaultTimeout) const;
  // Calls `function_source` ("el => el.tagName") with the element as its
  // argument, in an isolated world of the page (page scripts cannot interfere);
  // the result by value.
  asio::awaitable<nlohmann::json> evaluate(std::string function_source,
                                           std::chrono::milliseconds timeout = kDefaultTimeout) const;
  // Whether the element is visible now: false, not an error, when nothing
  // matches. Answers at once; `timeout` only bounds the check itself.
  asio::awaitable<bool> is_visible(std::chrono::milliseconds timeout = {}) const;
  // Waits until the element is attached, visible, stable and enabled, scrolls
  // it into view, and clicks its centre with the mouse, as Mouse::click.
  asio::awaitable<void> click(std::chrono::milliseconds timeout = kDefaultTimeout) const;
  // Waits until the element is editable, focuses it, selects its content and
  // types `text` in its place (the input events a user causes).
  asio::awaitable<void> fill(std::string text, std::chrono::milliseconds timeout = kDefaultTimeout) const;
  // Focuses the element and presses `key` ("Enter", "a", "ArrowDown"), as
  // Keyboard::press.
  asio::awaitable<void> press(std::string key, std::chrono::milliseconds timeout = kDefaultTimeout) const;

  // How the locator was built, for messages: locator('a').nth(1).
  std::string description() const;

  // Calls `function_source` ("els => els.length") once with the array of every
  // current match, in document order, in the isolated world; the result by
  // value. One round trip; does not wait for matches (the array may be empty).
  asio::awaitable<nlohmann::json> evaluate_all(std::string function_source,
                                               std::chrono::milliseconds timeout = kDefaultTimeout) const;

 private:
  friend class Page;
  struct Step {
    enum Kind { selector, role, index } kind;
    std::string text;  // the selector, or the role
    std::string name;  // the accessible name of a role step
    int position = 0;  // the index of an index step
  };

  Locator(std::shared_ptr<PageSession> page, std::vector<Step> steps);
  Locator with(Step step) const;
  nlohmann::json steps_json() const;
  // Polls `operation` of the DOM helpers until it yields a value.
  asio::awaitable<nlohmann::json> until_done(const char* operation, nlohmann::json extra, Deadline deadline) const;
  // Raises the error a helper's answer reports: several matches, or a failed evaluation.
  void throw_if_failed(const nlohmann::json& answer) const;
  // Waits before the next poll: longer with each attempt, at most until `deadline` or a
  // change of the page; raises the deadline's error once it has passed.
  asio::awaitable<void> pause_before_retry(std::size_t attempt, const Deadline& deadline) const;

  std::shared_ptr<PageSession> page_;
  std::vector<Step> steps_;
};

}  // namespace browser
