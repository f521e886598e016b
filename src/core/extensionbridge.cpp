/*
 * Implements the native message handler, which refuses every request with an error reply naming
 * its action, and exports it under a plain C name for look-up.
 */
#include "core/extensionbridge.hpp"

namespace core::extensionbridge {

boost::asio::awaitable<Json> handle_native_message_request_async(Json request) {
  Json action = request.is_object() ? request.value("action", Json()) : Json();
  // A missing or non-string action appears as JSON text, so a request without one names null.
  std::string name = action.is_string() ? action.get<std::string>() : action.dump();
  co_return Json{{"status", "error"}, {"message", "Unsupported native message action: " + name}};
}

}  // namespace core::extensionbridge

extern "C" const core::extensionbridge::NativeMessageHandler handle_native_message_request_async =
    &core::extensionbridge::handle_native_message_request_async;
