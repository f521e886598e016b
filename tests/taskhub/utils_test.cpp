// The product modules taskhub binds: settings, dialogs and paths.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "support/temp_dir.hpp"
#include "utils/dialogkit.hpp"
#include "utils/prefstore.hpp"
#include "utils/toolbelt.hpp"

namespace taskhub_test {
using namespace testsupport;
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  // The old value is saved before the change so the destructor can put it back; std::nullopt
  // unsets the variable for the scope. Only the name pointer is kept, so the name must outlive the
  // object; the callers here pass string literals.
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  // Restores the saved value, or removes the variable if it was unset before; nested objects for
  // the same variable, like the two PATH ones below, unwind in reverse order.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A shell script with mode 0755, so a PATH search treats the file as a runnable program.
void make_program(const fs::path& file) {
  write_file(file, "#!/bin/sh\n");
  chmod(file.c_str(), 0755);
}

// bin1 holds an executable chromium and a non-executable google-chrome-stable, and bin2 holds
// google-chrome; the expected bin2/google-chrome shows that the order of candidate names outranks
// PATH order and that non-executable files are passed over.
TEST(PrefStore, FindsChromeSavedFirstThenOnPathInPreferenceOrder) {
  TempDir dir;
  make_program(dir.path() / "bin1" / "chromium");
  make_program(dir.path() / "bin2" / "google-chrome");
  write_file(dir.path() / "bin1" / "google-chrome-stable", "not executable");
  ScopedEnv path("PATH", (dir.path() / "bin1").string() + ":" + (dir.path() / "bin2").string());
  utils::prefstore::PrefStore prefs(dir.path() / "config", dir.path() / "assets");

  EXPECT_EQ(prefs.find_chrome_executable(), (dir.path() / "bin2" / "google-chrome").string());
  // An unrelated key is written first so the next check can show that saving the Chrome path keeps
  // existing settings.
  write_file(dir.path() / "config" / "settings.json", R"({"other": 1})");
  prefs.save_chrome_path_to_settings("/opt/chrome/chrome");
  // Once saved, the settings value wins over any PATH search.
  EXPECT_EQ(prefs.find_chrome_executable(), "/opt/chrome/chrome");
  EXPECT_NE(read_file(dir.path() / "config" / "settings.json").find("\"other\": 1"),
            std::string::npos);

  // With PATH pointing nowhere and a new config folder, nothing is found, and the profile folder
  // is derived from that config folder.
  ScopedEnv empty_path("PATH", "/nonexistent");
  utils::prefstore::PrefStore fresh(dir.path() / "fresh", dir.path() / "assets");
  EXPECT_EQ(fresh.find_chrome_executable(), std::nullopt);
  EXPECT_EQ(fresh.get_profile_dir_path_str(), (dir.path() / "fresh" / "chrome-profile").string());
  EXPECT_EQ(fresh.get_instruction_normal_html_filepath("instruction.html"),
            dir.path() / "assets" / "instruction.html");
}

// XDG_CONFIG_HOME is used only when absolute: "relative" falls back to $HOME/.config, just as an
// unset variable does.
TEST(Toolbelt, ConfigFolderFollowsXdgElseHome) {
  struct Case {
    std::optional<std::string> xdg;
    std::string expected;
  };
  ScopedEnv home("HOME", "/home/u");
  for (const Case& c :
       {Case{"/x/cfg", "/x/cfg/harvestdesk"}, Case{"relative", "/home/u/.config/harvestdesk"},
        Case{std::nullopt, "/home/u/.config/harvestdesk"}}) {
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    EXPECT_EQ(utils::toolbelt::config_dir(), c.expected);
    EXPECT_EQ(utils::toolbelt::Toolbelt().get_log_file_path(),
              fs::path(c.expected) / "logs" / "harvestdesk.log");
  }
}

// With DISPLAY unset, a box becomes one "[type] title: message" line on stderr, with the newline
// in the message turned into a space; while suppressed, the "hidden" box writes nothing, and the
// path prompt returns std::nullopt in both states.
TEST(DialogKit, WithoutDisplayABoxIsOneLineOnStderrUnlessSwitchedOff) {
  ScopedEnv display("DISPLAY", std::nullopt);
  utils::dialogkit::DialogKit dialogs;
  testing::internal::CaptureStderr();
  dialogs._show_gui_message_main_thread_wrapper("ファイルエラー", "案内HTMLなし:\n/a/b.html",
                                                "error");
  dialogs.suppress_gui_messages(true);
  dialogs._show_gui_message_main_thread_wrapper("情報", "hidden", "info");
  EXPECT_EQ(dialogs.prompt_for_chrome_path_gui_wrapper(), std::nullopt);
  dialogs.suppress_gui_messages(false);
  dialogs._show_gui_message_main_thread_wrapper("情報", "shown", "info");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[error] ファイルエラー: 案内HTMLなし: /a/b.html\n[info] 情報: shown\n");
  EXPECT_EQ(dialogs.prompt_for_chrome_path_gui_wrapper(), std::nullopt);
}

}  // namespace
}  // namespace taskhub_test
