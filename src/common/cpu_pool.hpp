#pragma once

// The process-wide pool for CPU-heavy steps (conversion, contact scans,
// document text), sized to the machine's cores, so that no such step runs on
// an event loop thread. Started on first use; lives until the process ends.

#include <boost/asio/thread_pool.hpp>

namespace common {

boost::asio::thread_pool& cpu_pool();

}  // namespace common
