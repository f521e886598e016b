// Stands in for Chrome in taskhub's tests: records its command line and
// whether it leads a session of its own to $STANDIN_CHROME_RECORD, then
// listens on 127.0.0.1 at its --remote-debugging-port for a few seconds, or
// only waits when $STANDIN_CHROME_SILENT is set.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  using namespace std::chrono;
  const auto end = steady_clock::now() + seconds(5);
  int port = -1;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    const std::string prefix = "--remote-debugging-port=";
    if (arg.rfind(prefix, 0) == 0) port = std::atoi(arg.c_str() + prefix.size());
  }
  if (const char* record = std::getenv("STANDIN_CHROME_RECORD")) {
    std::ofstream out(record);
    out << (getsid(0) == getpid() ? "own-session" : "caller-session") << '\n';
    for (int i = 0; i < argc; ++i) out << argv[i] << '\n';
  }
  if (std::getenv("STANDIN_CHROME_SILENT") || port < 0) {
    std::this_thread::sleep_until(end);
    return 0;
  }
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
    return 1;
  }
  while (steady_clock::now() < end) {
    pollfd waiting{fd, POLLIN, 0};
    if (poll(&waiting, 1, 100) == 1) close(accept(fd, nullptr, nullptr));
  }
  close(fd);
  return 0;
}
