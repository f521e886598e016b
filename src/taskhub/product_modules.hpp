#pragma once

// The product's modules that taskhub binds when it starts: the utility
// modules as one group, then the extension bridge. Both libraries are opened
// from the "lib" folder beside the executable.

#include <filesystem>
#include <optional>
#include <string>

#include "core/extensionbridge.hpp"
#include "utils/dialogkit.hpp"
#include "utils/journalinit.hpp"
#include "utils/prefstore.hpp"
#include "utils/toolbelt.hpp"

namespace taskhub {

// The folder of the running taskhub executable: the root of its "lib" and
// "tasks" folders.
std::filesystem::path program_dir();

// The process-wide module objects; they live until the process ends.
struct UtilsModules {
  utils::toolbelt::Toolbelt* toolbelt = nullptr;
  utils::prefstore::PrefStore* prefstore = nullptr;
  utils::dialogkit::DialogKit* dialogkit = nullptr;
  utils::journalinit::JournalInit* journalinit = nullptr;
};

// A module load either binds its objects or yields the loader's text.
template <class Bound>
struct Loaded {
  std::optional<Bound> modules;
  std::string error;
};

Loaded<UtilsModules> load_utils_modules();
Loaded<core::extensionbridge::NativeMessageHandler> load_core_modules();

}  // namespace taskhub
