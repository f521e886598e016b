#pragma once

// The product's message boxes: a zenity dialog when a display and zenity are
// there, else one line on standard error. Boxes can be switched off for a run
// whose output a calling program reads.

#include <atomic>
#include <optional>
#include <string>

namespace utils::dialogkit {

// Methods are virtual so that taskhub reaches them through the module object
// alone and tests can record boxes. Every method blocks until the box is gone;
// call them from one thread at a time.
class DialogKit {
 public:
  virtual ~DialogKit() = default;

  // true switches every box and prompt off, false on again.
  virtual void suppress_gui_messages(bool suppress);
  // Shows one box; `level` is "info", "warning" or "error". Does nothing while
  // boxes are off.
  virtual void _show_gui_message_main_thread_wrapper(const std::string& title,
                                                     const std::string& text,
                                                     const std::string& level);
  // Asks the user to pick Chrome's executable; nothing when cancelled, when
  // boxes are off or when no dialog can be shown.
  virtual std::optional<std::string> prompt_for_chrome_path_gui_wrapper();

  bool gui_messages_suppressed() const { return suppressed_; }

 private:
  std::atomic<bool> suppressed_{false};
};

// The text a box becomes on standard error when no dialog can be shown:
// "[level] title: text", line breaks turned into blanks, no line end.
std::string console_line(const std::string& title, const std::string& text,
                         const std::string& level);

}  // namespace utils::dialogkit

// The process-wide dialog module; lives until the process ends.
extern "C" utils::dialogkit::DialogKit* hd_module_utils_dialogkit();
