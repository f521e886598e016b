/*
 * Binds the utility and bridge libraries at startup by opening each one from lib beside the
 * executable and looking up its exported symbols. Each utility module is reached through an
 * accessor function that returns its object. The bridge exports its handler object directly, and
 * that object is copied into the result. A failed open or lookup leaves the result's modules empty
 * and puts the dynamic loader's text in error.
 */
#include "taskhub/product_modules.hpp"

#include <dlfcn.h>

namespace taskhub {

// Not toolbelt's twin: taskhub links none of the modules it binds here.
std::filesystem::path program_dir() {
  // /proc/self/exe links to the running executable, so the result does not depend on the working
  // directory; read_symlink throws when the link cannot be read.
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

namespace {

// Opens lib/<file> beside the executable for the process's lifetime; the
// handle is never closed, as a bound module is never unloaded.
void* open_library(const char* file, std::string& error) {
  auto path = program_dir() / "lib" / file;
  // RTLD_GLOBAL makes the library's symbols available to libraries opened later.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (!handle) error = dlerror();
  return handle;
}

template <class Symbol>
bool bind(void* handle, const char* name, Symbol& symbol, std::string& error) {
  // dlerror is cleared first so that a symbol whose value is null is told apart from a failed
  // lookup.
  dlerror();
  void* found = dlsym(handle, name);
  if (const char* failure = dlerror()) {
    error = failure;
    return false;
  }
  symbol = reinterpret_cast<Symbol>(found);
  return true;
}

template <class Module>
bool bind_module(void* handle, const char* accessor, Module*& module, std::string& error) {
  Module* (*get)() = nullptr;
  if (!bind(handle, accessor, get, error)) return false;
  module = get();
  return true;
}

}  // namespace

Loaded<UtilsModules> load_utils_modules() {
  Loaded<UtilsModules> loaded;
  void* handle = open_library("libhd_utils.so", loaded.error);
  if (!handle) return loaded;
  UtilsModules modules;
  // The chain stops at the first binding that fails, whose text stays in error; modules is set
  // only when all four bound.
  if (bind_module(handle, "hd_module_utils_toolbelt", modules.toolbelt, loaded.error) &&
      bind_module(handle, "hd_module_utils_prefstore", modules.prefstore, loaded.error) &&
      bind_module(handle, "hd_module_utils_dialogkit", modules.dialogkit, loaded.error) &&
      bind_module(handle, "hd_module_utils_journalinit", modules.journalinit, loaded.error)) {
    loaded.modules = modules;
  }
  return loaded;
}

Loaded<core::extensionbridge::NativeMessageHandler> load_core_modules() {
  Loaded<core::extensionbridge::NativeMessageHandler> loaded;
  void* handle = open_library("libhd_core.so", loaded.error);
  const core::extensionbridge::NativeMessageHandler* handler = nullptr;
  if (handle && bind(handle, "handle_native_message_request_async", handler, loaded.error)) {
    loaded.modules = *handler;
  }
  return loaded;
}

}  // namespace taskhub
