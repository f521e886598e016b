/*
 * Finds a task factory by turning a dotted module name under 'tasks.' into a shared-object path in
 * the plug-in folder, opening that file and looking the class name up as a symbol.
 */
#include "taskhub/plugin_loader.hpp"

#include <dlfcn.h>

#include <cstdlib>

#include "taskhub/product_modules.hpp"

namespace taskhub {

namespace fs = std::filesystem;

fs::path plugin_dir() {
  const char* overridden = std::getenv("HARVESTDESK_PLUGIN_DIR");
  if (overridden && *overridden) return overridden;
  return program_dir() / "tasks";
}

TaskClass load_task_class(const std::string& module_name, const std::string& class_name) {
  constexpr std::string_view kPackage = "tasks.";
  if (module_name.rfind(kPackage, 0) != 0)
    return {nullptr, "No module named '" + module_name + "'"};
  // Example: 'tasks.a.b' becomes a/b.so under plugin_dir().
  std::string relative = module_name.substr(kPackage.size());
  for (char& c : relative) {
    if (c == '.') c = '/';
  }
  fs::path file = plugin_dir() / (relative + ".so");

  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return {nullptr, dlerror()};
  // Clears any stale error so that the dlerror after dlsym reports only this lookup; a symbol
  // whose value is null still counts as found.
  dlerror();
  void* symbol = dlsym(handle, class_name.c_str());
  if (const char* error = dlerror()) return {nullptr, error};
  return {reinterpret_cast<tasks::jobframe::TaskFactory>(symbol), {}};
}

}  // namespace taskhub
