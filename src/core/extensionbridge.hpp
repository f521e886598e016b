#pragma once

// The bridge between the browser extension and the product. taskhub binds its
// handler at start-up so that a build without it fails early; no request
// reaches it in this system.

// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
// clang-format off
#include <utility>
// clang-format on

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

namespace core::extensionbridge {

using Json = nlohmann::ordered_json;

// The handler's type, as taskhub takes it by name from the library.
using NativeMessageHandler = boost::asio::awaitable<Json> (*)(Json request);

// Answers one native message from the extension with one reply mapping. No
// action is handled here: every request gets {"status": "error", "message":
// ...} naming its "action". Runs on the caller's executor.
boost::asio::awaitable<Json> handle_native_message_request_async(Json request);

}  // namespace core::extensionbridge

// The handler under its plain name, for taskhub's look-up by name. (A
// coroutine cannot have C linkage itself: its parts would share one symbol.)
extern "C" const core::extensionbridge::NativeMessageHandler handle_native_message_request_async;
