#pragma once

#include <string>

namespace taskhub {

// True when something accepts TCP connections on `host`:`port`, false when the
// connect is refused, does not open within 0.05 s or fails with any other
// system error (an unknown host included). A port outside 0..65535 is no
// system error: it is logged as a warning (on standard error before main has
// set up the logger) and counts as taken. Blocks for at most 0.05 s per
// address of `host`.
bool is_port_in_use(int port, const std::string& host = "127.0.0.1");

}  // namespace taskhub
