/*
 * Exercises ChildProcess, which starts a program with an explicit descriptor table, environment,
 * process-group placement and default signal state. Reaping it yields the exit code, or the
 * negated signal number when a signal killed it. The Pipe helper owns both ends of a close-on-exec
 * pipe, so a child gets an end only through the descriptor list. Pipe reads the child's output
 * after closing its own write end, so the read stops at end of file once every other writer has
 * gone. The tests cover descriptor remapping, swaps and inheritance, the path taken when
 * close_range is refused, group killing, exec errors and PATH search.
 */
#include "common/child_process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/program_run.hpp"

namespace {

namespace fs = std::filesystem;
using common::ChildOptions;
using common::ChildProcess;
using common::kDevNull;
using common::kInherit;
using namespace std::chrono_literals;

// Both ends are -1 once closed, so the destructor and close_write can run in any order without a
// double close.
struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    close_write();
    if (read >= 0) ::close(read);
  }
  void close_write() {
    if (write >= 0) ::close(write);
    write = -1;
  }
  // Closes our write end first; while this process still holds a writer, read would never see end
  // of file. Blocks until every child holding the write end has exited or closed it.
  std::string drain() {
    close_write();
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(read, buffer, sizeof buffer)) > 0) text.append(buffer, got);
    return text;
  }
};

// bash: dash takes no descriptor above 9 in a redirection.
std::vector<std::string> shell(const std::string& script) { return {"/bin/bash", "-c", script}; }

// Runs `argv` with its standard output on a pipe; its output and exit code.
std::pair<std::string, int> output_of(const std::vector<std::string>& argv,
                                      ChildOptions options = {}) {
  Pipe out;
  // The write end becomes the child's descriptor 1. at() throws if the default descriptor list has
  // fewer than two entries.
  options.fds.at(1) = out.write;
  ChildProcess child(argv, options);
  // Draining before reaping keeps the child from blocking on a full pipe while we wait for it to
  // exit.
  std::string text = out.drain();
  return {text, child.reap()};
}

// The child gets descriptors 0 to 3 only. Standard input is /dev/null, so `read line` fails and
// "read" is never printed. The stray duplicate is open in the parent and not marked close-on-exec,
// yet the child must not see it.
void expect_child_gets_exactly_the_descriptors_given() {
  Pipe out, err, extra;
  // Not close-on-exec: only the descriptor list may decide what the child sees.
  const int stray = ::dup(out.write);
  ChildOptions options;
  options.fds = {kDevNull, out.write, err.write, extra.write};
  // Probed by name: a redirection would see bash's own saved copies, which it keeps from 10 up.
  ChildProcess child(shell("echo out; echo err >&2; echo extra >&3; read line && echo read; "
                           "[ -e /proc/self/fd/" +
                           std::to_string(stray) + " ] && echo stray >&2; exit 0"),
                     options);
  ::close(stray);
  // The expectations rely on the child writing exactly one line to each pipe and nothing more.
  EXPECT_EQ(out.drain(), "out\n");
  EXPECT_EQ(err.drain(), "err\n");
  EXPECT_EQ(extra.drain(), "extra\n");
  EXPECT_EQ(child.reap(), 0);
}

TEST(ChildProcess, GetsExactlyTheDescriptorsItIsGiven) {
  expect_child_gets_exactly_the_descriptors_given();
}

// As older kernels and container seccomp profiles do. False where no filter
// can be installed.
bool refuse_close_range() {
  // Loads the system call number and returns EPERM for close_range while allowing everything else.
  // This lets the test take the spawning path used where close_range is unavailable.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close_range, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
  // no_new_privs must be set first, or an unprivileged process may not install a seccomp filter.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST(ChildProcess, GetsExactlyTheDescriptorsGivenWhereCloseRangeIsRefused) {
  // Exit code the forked tester uses to mean that no filter could be installed, which turns into a
  // skip rather than a failure.
  constexpr int kNoFilter = 77;
  // The filter cannot be lifted, so it goes on a forked copy of this test.
  const pid_t tester = fork();
  ASSERT_GE(tester, 0);
  // _Exit skips gtest teardown and atexit handlers in the forked copy. HasFailure carries the
  // result out as the exit status.
  if (tester == 0) {
    if (!refuse_close_range()) std::_Exit(kNoFilter);
    expect_child_gets_exactly_the_descriptors_given();
    std::_Exit(testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(tester, &status, 0), tester);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoFilter) GTEST_SKIP() << "no seccomp filter can be installed here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Parent descriptor 20 holds pipe a and 21 holds pipe b, and the child receives them crossed. The
// "to20" line must therefore end up in b. This works only if remapping does not overwrite one
// source before it has been copied.
TEST(ChildProcess, SwappedDescriptorsDoNotClobberEachOther) {
  Pipe a, b;
  ASSERT_EQ(::dup2(a.write, 20), 20);
  ASSERT_EQ(::dup2(b.write, 21), 21);
  ChildOptions options;
  // Fills descriptors 0 to 19 with /dev/null before the crossed pair is set at 20 and 21.
  options.fds.resize(22, kDevNull);
  options.fds[20] = 21;
  options.fds[21] = 20;
  ChildProcess child(shell("echo to20 >&20; echo to21 >&21"), options);
  ::close(20);
  ::close(21);
  EXPECT_EQ(a.drain(), "to21\n");
  EXPECT_EQ(b.drain(), "to20\n");
  EXPECT_EQ(child.reap(), 0);
}

TEST(ChildProcess, InheritsADescriptorAsItStands) {
  Pipe out;
  ASSERT_EQ(::dup2(out.write, 30), 30);
  ChildOptions options;
  options.fds.resize(31, kDevNull);
  // kInherit leaves descriptor 30 in place at the same number instead of mapping it from another
  // descriptor.
  options.fds[30] = kInherit;
  ChildProcess child(shell("echo kept >&30"), options);
  ::close(30);
  EXPECT_EQ(out.drain(), "kept\n");
  EXPECT_EQ(child.reap(), 0);
}

TEST(ChildProcess, StartsWithTheGivenEnvironmentAndDefaultSignals) {
  ChildOptions options;
  options.environment = std::vector<std::string>{"A=1", "B=two words"};
  // The given environment replaces the parent's instead of extending it, so env prints exactly
  // these two entries.
  EXPECT_EQ(output_of({"/usr/bin/env"}, options),
            std::make_pair(std::string("A=1\nB=two words\n"), 0));

  // What we ignore or block is not the child's business.
  auto previous = ::signal(SIGPIPE, SIG_IGN);
  sigset_t blocked, old;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &blocked, &old);
  auto [status, code] = output_of({"/bin/grep", "-E", "^Sig(Blk|Ign)", "/proc/self/status"});
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::signal(SIGPIPE, previous);
  EXPECT_EQ(status, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

TEST(ChildProcess, EnvironmentWithReplacesEntriesOfTheSameName) {
  ::setenv("HD_TEST_KEPT", "ours", 1);
  ::setenv("HD_TEST_REPLACED", "ours", 1);
  ::setenv("HD_TEST_REPLACED_TOO", "ours", 1);
  // The snapshot is taken at the call, so the later unsetenv calls do not affect it. An entry of
  // the same name is dropped from its place, and the given entries follow in their own order.
  // HD_TEST_REPLACED_TOO only shares a prefix, so it is kept.
  const auto environment = common::environment_with({"HD_TEST_REPLACED=new", "HD_TEST_ADDED=x"});
  ::unsetenv("HD_TEST_KEPT");
  ::unsetenv("HD_TEST_REPLACED");
  ::unsetenv("HD_TEST_REPLACED_TOO");
  std::vector<std::string> ours;
  for (const auto& entry : environment)
    if (entry.starts_with("HD_TEST_")) ours.push_back(entry);
  EXPECT_EQ(ours, (std::vector<std::string>{"HD_TEST_KEPT=ours", "HD_TEST_REPLACED_TOO=ours",
                                            "HD_TEST_REPLACED=new", "HD_TEST_ADDED=x"}));
}

// Expected outcome per Group option: whether the child leads its own process group and whether it
// leads its own session.
struct GroupCase {
  const char* name;
  ChildOptions::Group group;
  bool leads_group, leads_session;
  friend void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }
};

class Groups : public testing::TestWithParam<GroupCase> {};

TEST_P(Groups, PutTheChildWhereAsked) {
  ChildOptions options;
  options.group = GetParam().group;
  options.fds = {kDevNull, kDevNull, kDevNull};
  ChildProcess child({"/bin/sleep", "30"}, options);
  // The child leads its group or session exactly when that id, read from /proc, equals its pid.
  const auto stat = testsupport::process_stat(child.pid());
  ASSERT_TRUE(stat);
  EXPECT_EQ(stat->group == child.pid(), GetParam().leads_group);
  EXPECT_EQ(stat->session == child.pid(), GetParam().leads_session);
  // sleep 30 is still running here, so try_reap must not reap it. After kill_group and
  // wait_exited, every later reap returns the same -SIGKILL.
  EXPECT_FALSE(child.exited());
  EXPECT_FALSE(child.try_reap());
  child.kill_group();
  child.wait_exited();
  EXPECT_TRUE(child.exited());
  EXPECT_EQ(child.reap(), -SIGKILL);
  EXPECT_TRUE(child.try_reap());
  EXPECT_EQ(child.reap(), -SIGKILL);  // idempotent
}

INSTANTIATE_TEST_SUITE_P(ChildProcess, Groups,
                         testing::Values(GroupCase{"Ours", ChildOptions::Group::ours, false, false},
                                         GroupCase{"Own", ChildOptions::Group::own, true, false},
                                         GroupCase{"OwnSession", ChildOptions::Group::own_session,
                                                   true, true}),
                         [](const auto& info) { return info.param.name; });

TEST(ChildProcess, KillGroupEndsWhatTheChildStarted) {
  ChildOptions options;
  options.group = ChildOptions::Group::own;
  Pipe out;
  options.fds = {kDevNull, out.write, kDevNull};
  // The shell starts a background grandchild in the same group and prints its pid. kill_group must
  // reach that grandchild as well.
  ChildProcess child(shell("sleep 30 & echo $!; wait"), options);
  out.close_write();
  std::string line;
  char c;
  while (::read(out.read, &c, 1) == 1 && c != '\n') line += c;
  const pid_t grandchild = std::stoi(line);
  child.kill_group();
  EXPECT_EQ(child.reap(), -SIGKILL);
  // Gone, or a zombie waiting for whoever adopted it.
  auto ended = [grandchild] {
    const auto stat = testsupport::process_stat(grandchild);
    return !stat || stat->state == 'Z';
  };
  // Polls up to 3000 times at 10 ms, about 30 seconds, for the grandchild to vanish or become a
  // zombie.
  for (int polls = 0; polls < 3000 && !ended(); ++polls) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(ended());
}

TEST(ChildProcess, ReportsExitCodesAndSignals) {
  EXPECT_EQ(output_of(shell("exit 3")).second, 3);
  // The shell kills itself with TERM, which reap reports as the negated signal number.
  EXPECT_EQ(output_of(shell("kill -TERM $$")).second, -SIGTERM);
}

TEST(ChildProcess, ThatCannotStartThrowsTheExecError) {
  // A missing file gives ENOENT and a directory gives EACCES. Both errors must reach the parent as
  // a system_error whose message starts with "cannot start " followed by the path.
  const std::pair<std::string, std::errc> cases[] = {
      {"/nonexistent/program", std::errc::no_such_file_or_directory},
      {"/", std::errc::permission_denied}};
  for (const auto& [path, error] : cases) {
    try {
      ChildProcess child({path}, {});
      ADD_FAILURE() << path << " started";
    } catch (const std::system_error& failure) {
      EXPECT_EQ(failure.code(), error) << path;
      EXPECT_EQ(std::string(failure.what()).rfind("cannot start " + path, 0), 0u) << failure.what();
    }
  }
}

// The child is started on a thread that ends at once. With dies_with_starting_thread set, that
// thread's exit must bring a SIGKILL, seen within about 30 seconds of polling.
TEST(ChildProcess, DiesWithTheThreadThatStartedIt) {
  std::optional<ChildProcess> child;
  std::thread([&] {
    ChildOptions options;
    options.dies_with_starting_thread = true;
    child.emplace(std::vector<std::string>{"/bin/sleep", "30"}, options);
  }).join();
  for (int polls = 0; polls < 3000 && !child->exited(); ++polls) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(child->reap(), -SIGKILL);
}

// Builds three directories that each hold a "tool": a directory, a file without execute
// permission, and an executable script. The fixture saves PATH and restores or unsets it
// afterwards, then deletes the tree. The pid in the name keeps concurrent runs apart.
class FindOnPath : public testing::Test {
 protected:
  FindOnPath() {
    if (const char* path = std::getenv("PATH")) saved_ = path;
    dir_ = fs::temp_directory_path() / ("find-on-path-" + std::to_string(::getpid()));
    for (const char* sub : {"a", "b", "c"}) fs::create_directories(dir_ / sub);
    fs::create_directories(dir_ / "a" / "tool");          // a folder is no program
    std::ofstream(dir_ / "b" / "tool") << "#!/bin/sh\n";  // not executable
    std::ofstream(dir_ / "c" / "tool") << "#!/bin/sh\n";
    fs::permissions(dir_ / "c" / "tool", fs::perms::owner_all);
  }
  ~FindOnPath() override {
    if (saved_) {
      ::setenv("PATH", saved_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
    fs::remove_all(dir_);
  }
  std::optional<std::string> saved_;
  fs::path dir_;
};

TEST_F(FindOnPath, TakesTheFirstExecutableFile) {
  // PATH lists a, an empty entry, b and c, in that order. Only c's tool is a regular executable
  // file, so it is the one found.
  const std::string dirs =
      (dir_ / "a").string() + "::" + (dir_ / "b").string() + ":" + (dir_ / "c").string();
  ::setenv("PATH", dirs.c_str(), 1);
  EXPECT_EQ(common::find_on_path("tool"), dir_ / "c" / "tool");
  EXPECT_EQ(common::find_on_path("missing"), std::nullopt);
  ::setenv("PATH", "", 1);
  EXPECT_EQ(common::find_on_path("sh"), std::nullopt);
  ::unsetenv("PATH");
  auto sh = common::find_on_path("sh");
  ASSERT_TRUE(sh);
  EXPECT_TRUE(*sh == "/usr/bin/sh" || *sh == "/bin/sh") << *sh;
}

}  // namespace
