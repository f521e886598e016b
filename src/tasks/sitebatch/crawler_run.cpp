#include "crawler_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "batch_log.hpp"
#include "common/child_process.hpp"
#include "common/pystr.hpp"
#include "common/utf8.hpp"

namespace tasks::sitebatch {
namespace {

constexpr const char* kFunc = "run_crawler_subprocess";

struct NotFound {};

[[noreturn]] void throw_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset();
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// One output stream of the child, with the bytes not yet relayed.
struct ChildStream {
  UniqueFd fd;
  std::string pending;
  std::string_view prefix;
  spdlog::level::level_enum level;
  std::string_view name;
};

struct Child {
  common::ChildProcess process;
  ChildStream out;
  ChildStream err;
};

// Children whose run failed midway; the tool does not wait for them, but reaps them
// once they have ended so that no zombies pile up over a long batch.
std::vector<common::ChildProcess>& abandoned_children() {
  static std::vector<common::ChildProcess> children;
  return children;
}

void reap_abandoned_children() {
  std::erase_if(abandoned_children(), [](common::ChildProcess& child) { return child.try_reap(); });
}

std::pair<UniqueFd, UniqueFd> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw_errno("pipe");
  return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

Child spawn_child(const std::vector<std::string>& command) {
  auto [out_read, out_write] = make_pipe();
  auto [err_read, err_write] = make_pipe();
  common::ChildOptions options;
  options.fds = {common::kInherit, out_write.get(), err_write.get()};
  std::optional<common::ChildProcess> process;
  try {
    process.emplace(command, options);
  } catch (const std::system_error& error) {
    if (error.code() == std::errc::no_such_file_or_directory) throw NotFound{};
    throw;
  }
  return Child{
      std::move(*process),
      {std::move(out_read), {}, "[Crawler STDOUT] ", spdlog::level::info, "standard output"},
      {std::move(err_read), {}, "[Crawler STDERR] ", spdlog::level::err, "error stream"}};
}

void relay_line(const ChildStream& stream, std::string_view line) {
  if (const auto bad = common::utf8::invalid_offset(line)) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02x", static_cast<unsigned char>(line[*bad]));
    throw std::runtime_error("the crawler's " + std::string(stream.name) +
                             " is not valid UTF-8 (byte " + byte + ")");
  }
  const std::string trimmed = common::pystr::strip(line);
  if (trimmed.empty()) return;
  const std::string text = std::string(stream.prefix) + std::string(trimmed);
  print_line(text);
  log_record(stream.level, kFunc, text);
}

// Relays the complete lines of `stream.pending`, and the unterminated rest once the
// stream has ended. CR, LF and CR LF all end a line; as empty lines are dropped, any
// CR or LF can simply split.
void relay_lines(ChildStream& stream, bool ended) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = stream.pending.find_first_of("\r\n", start);
    if (end == std::string::npos) break;
    relay_line(stream, std::string_view(stream.pending).substr(start, end - start));
    start = end + 1;
  }
  if (ended && start < stream.pending.size()) {
    relay_line(stream, std::string_view(stream.pending).substr(start));
    start = stream.pending.size();
  }
  stream.pending.erase(0, start);
}

// Reads both streams until they end. The error stream is read all along, so a child
// that fills that pipe first cannot stall, but its lines wait until the standard
// output has ended.
void relay_output(ChildStream& out, ChildStream& err) {
  char buffer[65536];
  while (out.fd || err.fd) {
    pollfd fds[2];
    ChildStream* streams[2];
    nfds_t count = 0;
    for (ChildStream* stream : {&out, &err}) {
      if (!stream->fd) continue;
      fds[count] = pollfd{stream->fd.get(), POLLIN, 0};
      streams[count++] = stream;
    }
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      throw_errno("poll");
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        throw_errno("read");
      }
      if (got == 0) {
        streams[i]->fd.reset();
      } else {
        streams[i]->pending.append(buffer, static_cast<std::size_t>(got));
      }
    }
    relay_lines(out, !out.fd);
    if (!out.fd) relay_lines(err, !err.fd);
  }
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (!joined.empty()) joined += ' ';
    joined += part;
  }
  return joined;
}

}  // namespace

int run_crawler_subprocess(const std::string& crawler_script_path, const std::string& target_url,
                           const std::vector<std::string>& fixed_args) {
  using spdlog::level::level_enum;
  std::vector<std::string> command{std::string(runtime_executable), crawler_script_path,
                                   target_url};
  command.insert(command.end(), fixed_args.begin(), fixed_args.end());
  log_record(level_enum::info, kFunc, "呼び出しコマンド: " + join(command));

  reap_abandoned_children();
  std::optional<Child> child;
  try {
    // The shell would start and fail on its own; a missing script is ours to report.
    if (::access(crawler_script_path.c_str(), F_OK) != 0 && errno == ENOENT) throw NotFound{};
    child.emplace(spawn_child(command));
    relay_output(child->out, child->err);
    const int return_code = child->process.reap();
    const std::string outcome = target_url + " (終了コード: " + std::to_string(return_code) + ")";
    if (return_code == 0) {
      log_record(level_enum::info, kFunc, "クローラー処理が正常に完了しました: " + outcome);
    } else {
      log_record(level_enum::err, kFunc, "クローラー処理がエラーで終了しました: " + outcome);
    }
    return return_code;
  } catch (const NotFound&) {
    log_record(level_enum::critical, kFunc,
               "クローラースクリプトが見つかりません: " + crawler_script_path);
    return -1;
  } catch (const std::exception& e) {
    if (child) abandoned_children().push_back(std::move(child->process));
    log_record(
        level_enum::critical, kFunc,
        "クローラーの呼び出し中に予期せぬエラーが発生しました (" + target_url + "): " + e.what());
    return -2;
  }
}

}  // namespace tasks::sitebatch
