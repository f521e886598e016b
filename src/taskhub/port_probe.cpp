/*
 * Tells whether a TCP listener answers on a host and port by resolving the host and trying a
 * non-blocking connect to each resolved address in turn. probe throws only for an out-of-range
 * port, and is_port_in_use turns that into a warning and a true result.
 */
#include "taskhub/port_probe.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "common/errors.hpp"
#include "taskhub/entry.hpp"

namespace taskhub {
namespace {

constexpr int kConnectTimeoutMs = 50;

bool connects(const addrinfo& address) {
  int fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                  address.ai_protocol);
  if (fd < 0) return false;
  // A non-blocking connect usually returns EINPROGRESS; poll then waits up to kConnectTimeoutMs
  // for writability, and SO_ERROR tells whether the connection really opened.
  bool open = connect(fd, address.ai_addr, address.ai_addrlen) == 0;
  if (!open && errno == EINPROGRESS) {
    pollfd waiting{fd, POLLOUT, 0};
    if (poll(&waiting, 1, kConnectTimeoutMs) == 1) {
      int error = 0;
      socklen_t length = sizeof error;
      open = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
  }
  close(fd);
  return open;
}

bool probe(int port, const std::string& host) {
  if (port < 0 || port > 65535) throw std::out_of_range("port must be 0-65535.");
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // A failed name resolution counts as nothing listening.
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  // Frees the address list on every return path, including the early true.
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, &freeaddrinfo);
  for (const addrinfo* address = found; address; address = address->ai_next) {
    if (connects(*address)) return true;
  }
  return false;
}

}  // namespace

bool is_port_in_use(int port, const std::string& host) {
  try {
    return probe(port, host);
  } catch (const std::exception& error) {
    std::string text = "Error checking port " + std::to_string(port) + " status: " + error.what();
    if (logger) {
      logger->warn(common::with_traceback(text));
    } else {
      std::fprintf(stderr, "Warning (logger not init): %s\n", text.c_str());
    }
    return true;
  }
}

}  // namespace taskhub
