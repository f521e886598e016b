// taskhub: runs one task plug-in, or starts Chrome for the browser-side
// companion, or prepares logging for a native messaging start.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "taskhub/entry.hpp"
#include "taskhub/product_modules.hpp"

int main(int argc, char** argv) {
  // A calling program that stops reading must give a write error, not a kill.
  std::signal(SIGPIPE, SIG_IGN);

  auto utils_modules = taskhub::load_utils_modules();
  if (!utils_modules.modules) {
    std::fprintf(stderr, "Error importing utils modules in taskhub: %s\n",
                 utils_modules.error.c_str());
    std::fprintf(stderr,
                 "Please check the folder structure and the package files of the 'utils' "
                 "directory.\n");
    return 1;
  }
  auto core_modules = taskhub::load_core_modules();
  if (!core_modules.modules) {
    std::fprintf(stderr, "Failed to import core modules in taskhub: %s\n",
                 core_modules.error.c_str());
    std::fprintf(stderr,
                 "Please check the folder structure and the package files of the 'core' "
                 "directory.\n");
    std::fprintf(stderr, "Application cannot start due to core module import error.\n");
    return 1;
  }
  return taskhub::main(std::vector<std::string>(argv, argv + argc), *utils_modules.modules);
}
