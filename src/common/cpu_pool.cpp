/*
 * Built on first call, one thread per core and never fewer than one.
 */
#include "common/cpu_pool.hpp"

#include <algorithm>
#include <thread>

namespace common {

boost::asio::thread_pool& cpu_pool() {
  static boost::asio::thread_pool pool(std::max(1u, std::thread::hardware_concurrency()));
  return pool;
}

}  // namespace common
