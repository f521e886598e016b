// Crawl cost as taskhub sees it: taskhub crawls a generated loopback site and
// the run's pages per second, wall time and taskhub's own peak memory
// (Chromium's processes apart) are printed.
//
//   crawl_bench                         300-page site at --parallel 1, 5 and 10
//   crawl_bench --pages N --parallel P  an N-page site at one parallel value
//   crawl_bench --links N               one page with N links (max_depth 0)
//   --taskhub PATH                      another build's taskhub, to compare
//   --keep DIR                          keeps the result and taskhub's log of
//                                       an incomplete crawl in DIR

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/fixture_server.hpp"

extern char** environ;

namespace {

std::string html_page(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html><title>" + title + "</title><body>" + body + "</body>";
}

// Page i links to pages 3i+1 .. 3i+3, a tree: 300 pages are six levels deep,
// 1,000 pages seven.
void serve_site(testsupport::FixtureServer& server, int pages) {
  for (int i = 0; i < pages; ++i) {
    std::string body = "<h1>Page " + std::to_string(i) + "</h1><p>Contact: page" +
                       std::to_string(i) + "@example.com, 03-1234-" + std::to_string(1000 + i) +
                       "</p><p>" + std::string(2000, 'x') + "</p><ul>";
    for (int child = 3 * i + 1; child <= 3 * i + 3 && child < pages; ++child) {
      body += "<li><a href='/p" + std::to_string(child) + "'>Page " + std::to_string(child) +
              "</a></li>";
    }
    body += "</ul>";
    server.route(
        "/p" + std::to_string(i),
        testsupport::FixtureResponse{
            200, "text/html; charset=utf-8", html_page("P" + std::to_string(i), body), {}});
  }
}

// Link texts in letters: a page of numbers would time the phone scan instead.
std::string letters(int n) {
  std::string text;
  do {
    text += static_cast<char>('a' + n % 26);
    n /= 26;
  } while (n > 0);
  return text;
}

void serve_link_page(testsupport::FixtureServer& server, int links) {
  std::string body;
  for (int i = 0; i < links; ++i) {
    body += "<a href='/l" + std::to_string(i) + "'>Link " + letters(i) + "</a> ";
  }
  server.route("/p0", testsupport::FixtureResponse{
                          200, "text/html; charset=utf-8", html_page("Links", body), {}});
}

struct Run {
  double seconds;
  long peak_kib;
  bool complete;
  std::string why;  // what an incomplete crawl came to
};

// The summary's page count in a result, or -1.
long pages_in(const std::string& result) {
  const std::string key = "\"total_urls_processed\": ";
  auto at = result.find(key);
  return at == std::string::npos ? -1 : std::atol(result.c_str() + at + key.size());
}

Run run_taskhub(const std::string& taskhub, const std::string& start_url, int max_depth,
                int parallel, const std::string& expected, const std::string& keep_dir) {
  std::vector<std::string> args = {taskhub,
                                   "--task",
                                   "crawl",
                                   "--url",
                                   start_url,
                                   "--max_depth",
                                   std::to_string(max_depth),
                                   "--parallel",
                                   std::to_string(parallel),
                                   "--request_delay",
                                   "0",
                                   "--headless",
                                   "--output-stdout-json"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Kept runs are named by the bench's pid and the parallel value.
  std::string stem = (keep_dir.empty() ? "/tmp" : keep_dir) + "/crawl_bench_" +
                     std::to_string(getpid()) + "_p" + std::to_string(parallel);
  std::string result_path = stem + ".json", log_path = stem + ".log";
  posix_spawn_file_actions_addopen(&actions, 1, result_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, keep_dir.empty() ? "/dev/null" : log_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    return {0, 0, false, "taskhub did not start"};
  }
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
  Run run{elapsed.count(), peak_kib, status == 0 && result.find(expected) != std::string::npos, ""};
  if (run.complete) {
    std::remove(result_path.c_str());
    std::remove(log_path.c_str());
    return run;
  }
  if (WIFSIGNALED(status)) {
    run.why = "signal " + std::to_string(WTERMSIG(status));
  } else if (WEXITSTATUS(status) != 0) {
    run.why = "exit code " + std::to_string(WEXITSTATUS(status));
  } else {
    long pages = pages_in(result);
    run.why = pages < 0 ? "no crawl summary" : "total_urls_processed " + std::to_string(pages);
  }
  if (keep_dir.empty()) {
    std::remove(result_path.c_str());
  } else {
    run.why += ", kept in " + stem + ".json and .log";
  }
  return run;
}

void print(const char* what, int value, int pages, const Run& run) {
  std::printf("%-9s %6d %8.1f %10.2f %10ld KiB%s\n", what, value, pages / run.seconds, run.seconds,
              run.peak_kib, run.complete ? "" : ("  (incomplete crawl: " + run.why + ")").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::string taskhub = HD_TASKHUB_PATH, keep_dir;
  int pages = 300, links = 0;
  std::vector<int> parallels = {1, 5, 10};
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--taskhub")) taskhub = argv[i + 1];
    if (!std::strcmp(argv[i], "--pages")) pages = std::stoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--parallel")) parallels = {std::stoi(argv[i + 1])};
    if (!std::strcmp(argv[i], "--links")) links = std::stoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--keep")) keep_dir = argv[i + 1];
  }
  testsupport::FixtureServer server;
  std::printf("%-9s %6s %8s %10s %14s\n", "case", "n", "pages/s", "wall (s)", "taskhub peak");
  if (links > 0) {
    serve_link_page(server, links);
    std::string last_link =
        "/l" + std::to_string(links - 1) + "\", \"text\": \"Link " + letters(links - 1) + "\"";
    print("links", links, 1, run_taskhub(taskhub, server.url("/p0"), 0, 1, last_link, keep_dir));
    return 0;
  }
  serve_site(server, pages);
  for (int parallel : parallels) {
    Run run = run_taskhub(taskhub, server.url("/p0"), 7, parallel,
                          "\"total_urls_processed\": " + std::to_string(pages), keep_dir);
    print("parallel", parallel, pages, run);
  }
}
