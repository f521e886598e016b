#pragma once

#include <utility>

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>

namespace browser {

namespace asio = boost::asio;

class PageSession;

// The page's keyboard; owned by its Page, used on the page's executor.
class Keyboard {
 public:
  explicit Keyboard(std::shared_ptr<PageSession> page) : page_(std::move(page)) {}
  // Presses and releases `key` on the focused element: a key name ("Enter",
  // "Tab", "Escape", "Backspace", "Delete", "ArrowDown", ...) or one character.
  // A navigation this starts is waited for until it commits (30 s at most).
  asio::awaitable<void> press(std::string key);
  // Inserts `text` at the focused element as typed text.
  asio::awaitable<void> insert_text(std::string text);

 private:
  std::shared_ptr<PageSession> page_;
};

// The page's mouse; owned by its Page, used on the page's executor.
class Mouse {
 public:
  explicit Mouse(std::shared_ptr<PageSession> page) : page_(std::move(page)) {}
  // Moves to (x, y) in viewport CSS pixels.
  asio::awaitable<void> move(double x, double y);
  // Moves to (x, y), presses and releases the left button there. A navigation
  // this starts is waited for until it commits (30 s at most).
  asio::awaitable<void> click(double x, double y);
  // Turns the wheel by (delta_x, delta_y) pixels at the mouse's position.
  asio::awaitable<void> wheel(double delta_x, double delta_y);

 private:
  std::shared_ptr<PageSession> page_;
};

}  // namespace browser
