// Crawl throughput: taskhub crawls a generated 300-page loopback site at
// several --parallel values; prints pages per second, the wall time of the
// whole run and taskhub's own peak memory (Chromium's processes apart).

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/fixture_server.hpp"

extern char** environ;

namespace {

constexpr int kPages = 300;

// Page i links to pages 3i+1 .. 3i+3, a tree five levels deep.
void serve_site(testsupport::FixtureServer& server) {
  for (int i = 0; i < kPages; ++i) {
    std::string body = "<h1>Page " + std::to_string(i) + "</h1><p>Contact: page" +
                       std::to_string(i) + "@example.com, 03-1234-" + std::to_string(1000 + i) +
                       "</p><p>" + std::string(2000, 'x') + "</p><ul>";
    for (int child = 3 * i + 1; child <= 3 * i + 3 && child < kPages; ++child) {
      body += "<li><a href='/p" + std::to_string(child) + "'>Page " + std::to_string(child) + "</a></li>";
    }
    body += "</ul>";
    server.route("/p" + std::to_string(i),
                 testsupport::FixtureResponse{200, "text/html; charset=utf-8",
                                              "<!DOCTYPE html><title>P" + std::to_string(i) +
                                                  "</title><body>" + body + "</body>",
                                              {}});
  }
}

struct Run {
  double seconds;
  long peak_kib;
  int status;
};

Run run_taskhub(const std::string& start_url, int parallel) {
  std::vector<std::string> args = {HD_TASKHUB_PATH, "--task", "crawl", "--url", start_url,
                                   "--max_depth", "6", "--parallel", std::to_string(parallel),
                                   "--request_delay", "0", "--headless", "--output-stdout-json"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string result_path = "/tmp/crawl_bench_" + std::to_string(getpid()) + ".json";
  posix_spawn_file_actions_addopen(&actions, 1, result_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return {0, 0, -1};
  // VmHWM is taskhub's own peak; rusage would fold in the Chromium it reaps.
  int status = 0;
  long peak_kib = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    std::ifstream proc_status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(proc_status, line);) {
      if (line.starts_with("VmHWM:")) peak_kib = std::max(peak_kib, std::stol(line.substr(6)));
    }
    usleep(50 * 1000);
  }
  posix_spawn_file_actions_destroy(&actions);
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::ifstream in(result_path);
  std::string result((std::istreambuf_iterator<char>(in)), {});
  std::remove(result_path.c_str());
  bool complete = result.find("\"total_urls_processed\": " + std::to_string(kPages)) != std::string::npos;
  return {elapsed.count(), peak_kib, status == 0 && complete ? 0 : 1};
}

}  // namespace

int main() {
  testsupport::FixtureServer server;
  serve_site(server);
  std::printf("%-9s %8s %10s %14s\n", "parallel", "pages/s", "wall (s)", "taskhub peak");
  for (int parallel : {1, 5, 10}) {
    Run run = run_taskhub(server.url("/p0"), parallel);
    std::printf("%-9d %8.1f %10.2f %10ld KiB%s\n", parallel, kPages / run.seconds, run.seconds,
                run.peak_kib, run.status == 0 ? "" : "  (incomplete crawl)");
  }
}
