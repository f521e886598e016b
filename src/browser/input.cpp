/*
 * Turns key names, text and coordinates into protocol Input commands sent on a page session. Key
 * presses and clicks run their events inside the session's act() with a deadline, so a navigation
 * they start is awaited before they return; moves, wheel turns and text insertion are sent
 * directly. The last mouse position is stored on the session itself, so every Mouse made for that
 * session shares it.
 */
#include "browser/input.hpp"

#include <map>

#include "browser/page_session.hpp"

namespace browser {
namespace {

struct KeyDefinition {
  std::string key;
  std::string code;
  int key_code;
  std::string text;  // what the key types, if anything
};

// Looks up the named table first, then falls back to a single character. For example, "q" gives
// key "q", code "KeyQ", key code 'Q' and text "q".
KeyDefinition key_definition(const std::string& name) {
  static const std::map<std::string, KeyDefinition> named = {
      {"Enter", {"Enter", "Enter", 13, "\r"}},
      {"Tab", {"Tab", "Tab", 9, ""}},
      {"Escape", {"Escape", "Escape", 27, ""}},
      {"Backspace", {"Backspace", "Backspace", 8, ""}},
      {"Delete", {"Delete", "Delete", 46, ""}},
      {"Space", {" ", "Space", 32, " "}},
      {"ArrowUp", {"ArrowUp", "ArrowUp", 38, ""}},
      {"ArrowDown", {"ArrowDown", "ArrowDown", 40, ""}},
      {"ArrowLeft", {"ArrowLeft", "ArrowLeft", 37, ""}},
      {"ArrowRight", {"ArrowRight", "ArrowRight", 39, ""}},
      {"Home", {"Home", "Home", 36, ""}},
      {"End", {"End", "End", 35, ""}},
      {"PageUp", {"PageUp", "PageUp", 33, ""}},
      {"PageDown", {"PageDown", "PageDown", 34, ""}},
  };
  if (auto found = named.find(name); found != named.end()) return found->second;
  if (name.size() == 1) {
    char c = name[0];
    // The key code of a letter is its uppercase character, whichever case was pressed.
    if (c >= 'a' && c <= 'z') return {name, std::string("Key") + char(c - 'a' + 'A'), c - 'a' + 'A', name};
    if (c >= 'A' && c <= 'Z') return {name, std::string("Key") + c, c, name};
    if (c >= '0' && c <= '9') return {name, std::string("Digit") + c, c, name};
    // Other single characters type themselves but get no code and a key code of 0.
    return {name, "", 0, name};
  }
  // Multi-character names outside the table fail here, and so does an empty string.
  throw Error("Unknown key: \"" + name + "\"");
}

}  // namespace

asio::awaitable<void> Keyboard::press(std::string key) {
  KeyDefinition definition = key_definition(key);
  // Keys that produce text send keyDown with text and unmodifiedText, so the page receives the
  // typed character. Keys without text send rawKeyDown, which types nothing.
  json down = make_object("type", definition.text.empty() ? "rawKeyDown" : "keyDown", "key", definition.key, "code",
                          definition.code, "windowsVirtualKeyCode", definition.key_code);
  if (!definition.text.empty()) down["text"] = down["unmodifiedText"] = definition.text;
  json up = make_object("type", "keyUp", "key", definition.key, "code", definition.code, "windowsVirtualKeyCode",
                        definition.key_code);
  // The lambda captures nothing and takes its arguments by value, so the coroutine frame owns
  // everything it uses while act() runs it.
  auto keystroke = [](std::shared_ptr<PageSession> page, json down, json up) -> asio::awaitable<void> {
    co_await page->send("Input.dispatchKeyEvent", std::move(down));
    co_await page->send("Input.dispatchKeyEvent", std::move(up));
  };
  Deadline deadline(kDefaultTimeout, "waiting for the navigation that pressing " + key + " started");
  co_await page_->act(keystroke(page_, std::move(down), std::move(up)), deadline);
}

asio::awaitable<void> Keyboard::insert_text(std::string text) {
  // Sent directly rather than through act(), so no navigation is waited for and no key events are
  // dispatched.
  co_await page_->send("Input.insertText", make_object("text", std::move(text)));
}

asio::awaitable<void> Mouse::move(double x, double y) {
  co_await page_->send("Input.dispatchMouseEvent", make_object("type", "mouseMoved", "x", x, "y", y));
  // The position is stored only after the move was sent, and wheel() later turns the wheel there.
  page_->mouse_x = x;
  page_->mouse_y = y;
}

asio::awaitable<void> Mouse::click(double x, double y) {
  co_await move(x, y);
  // The move happens outside act(); only the press and release are watched for a navigation they
  // start.
  auto press_and_release = [](std::shared_ptr<PageSession> page, double x, double y) -> asio::awaitable<void> {
    for (const char* type : {"mousePressed", "mouseReleased"})
      co_await page->send("Input.dispatchMouseEvent",
                          make_object("type", type, "x", x, "y", y, "button", "left", "clickCount", 1));
  };
  Deadline deadline(kDefaultTimeout, "waiting for the navigation the click started");
  co_await page_->act(press_and_release(page_, x, y), deadline);
}

asio::awaitable<void> Mouse::wheel(double delta_x, double delta_y) {
  co_await page_->send("Input.dispatchMouseEvent",
                       make_object("type", "mouseWheel", "x", page_->mouse_x, "y", page_->mouse_y, "deltaX", delta_x,
                                   "deltaY", delta_y));
}

}  // namespace browser
