// A hostile site of our own, crawled through taskhub: pages that open dialogs
// and popups, flood the history, carry lone surrogates, 20,000 links, a 2 MB
// line of digits or a body that never ends, and PDFs that are oversized or a
// gzip bomb. Every run must end, every page must have its record, and no
// process may be left behind.

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/fixture_server.hpp"
#include "support/program_run.hpp"
#include "tasks/jobframe/base_task.hpp"

namespace {

using Json = tasks::jobframe::Json;
using testsupport::FixtureResponse;
using testsupport::FixtureServer;

// The number of links on "/links"; the test checks that all come back and compares the first,
// middle and last.
constexpr int kLinks = 20000;
// Lone surrogates that the page's script writes are expected to read back as this character.
const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The same minimal page as the shared crawl helper builds.
std::string page(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
         "</title></head><body>" + body + "</body></html>";
}

void serve(FixtureServer& server, const std::string& path, std::string html) {
  server.route(path, FixtureResponse{200, "text/html; charset=utf-8", std::move(html), {}});
}

// Two million characters and no newline, each digit being i × 7 mod 10, so the line runs 0, 7, 4,
// 1, 8, 5, 2, 9, 6, 3 and repeats; body_text must equal it whole.
std::string digits() {
  std::string line(2'000'000, '0');
  for (std::size_t i = 0; i < line.size(); ++i) line[i] = static_cast<char>('0' + i * 7 % 10);
  return line;
}

// Gzip of a gigabyte of zeros, compressed as it is sent.
testsupport::ChunkProducer gzip_bomb() {
  // The deleter calls deflateEnd, so the zlib stream is released when the last copy of the
  // producer is destroyed.
  auto stream = std::shared_ptr<z_stream>(new z_stream{}, [](z_stream* z) {
    deflateEnd(z);
    delete z;
  });
  // Level 1 keeps compression fast, and window bits 15 + 16 ask zlib for a gzip wrapper rather
  // than a zlib one.
  deflateInit2(stream.get(), 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  auto zeros = std::make_shared<std::string>(1 << 20, '\0');
  // 1024 rounds of 1 MiB of zeros make the gigabyte.
  auto left = std::make_shared<int>(1024);
  // Each call compresses one more MiB while rounds remain. The call at zero passes no input with
  // Z_FINISH to write the gzip trailer. The call after it, with the count at -1, returns nullopt
  // to end the body: 1024 data calls, one finishing call, then the end.
  return [stream, zeros, left]() -> std::optional<std::string> {
    if (*left < 0) return std::nullopt;
    std::string out(64 << 10, '\0');
    stream->next_in = reinterpret_cast<Bytef*>(zeros->data());
    stream->avail_in = *left > 0 ? static_cast<uInt>(zeros->size()) : 0;
    std::string produced;
    // Deflate runs again while input is unconsumed, or while finishing and the 64 KiB buffer came
    // back full, since more output may be waiting.
    do {
      stream->next_out = reinterpret_cast<Bytef*>(out.data());
      stream->avail_out = static_cast<uInt>(out.size());
      deflate(stream.get(), *left > 0 ? Z_NO_FLUSH : Z_FINISH);
      produced.append(out.data(), out.size() - stream->avail_out);
    } while (stream->avail_in > 0 || (*left == 0 && stream->avail_out == 0));
    --*left;
    return produced;
  };
}

// "/pages" links to six hostile pages and "/documents" to the two PDFs; "/endless" is not linked
// and is crawled only as a start URL.
void serve_hostile_site(FixtureServer& server) {
  serve(server, "/pages",
        page("Hostile",
             "<a href='/dialogs'>1</a> <a href='/popups'>2</a> <a href='/history'>3</a> "
             "<a href='/surrogates'>4</a> <a href='/links'>5</a> "
             "<a href='/digits'>6</a>"));
  serve(server, "/documents",
        page("Documents", "<a href='/big.pdf'>big</a> <a href='/bomb.pdf'>bomb</a>"));

  // Three blocking dialogs, then an alert every 10 ms; the record must still have the paragraph as
  // its body and no error.
  serve(server, "/dialogs",
        page("Dialogs",
             "<script>alert('a'); confirm('b'); prompt('c');"
             "setInterval(() => alert('again'), 10);</script><p>after the dialogs</p>"));
  // Twenty windows open on "/documents"; the expected count of seven records shows they add none.
  serve(server, "/popups",
        page("Popups",
             "<p>popups</p><script>for (let i = 0; i < 20; i++) window.open('/documents?' + i);"
             "</script>"));
  // Each round pushes 1000 history entries and schedules the next, so it never stops; the record
  // is still filed under "/history".
  serve(server, "/history",
        page("History",
             "<p>flood</p><script>const flood = () => { for (let i = 0; i < 1000; i++) "
             "history.pushState({i}, '', '/history?' + i); setTimeout(flood, 0); }; flood();"
             "</script>"));
  serve(
      server, "/surrogates",
      page("S",
           "<p id='p'></p><a id='a' href='/links'></a><script>"
           "document.title = 'A\\uD800B'; p.textContent = 'x\\uDC00y'; a.textContent = 'z\\uD800';"
           "</script>"));
  std::string links;
  for (int i = 0; i < kLinks; ++i) {
    // Every link points to "/end" with its own fragment; "/links" sits at depth 1 of the crawl, so
    // these links are collected but not followed.
    links += "<a href='/end#" + std::to_string(i) + "'>Link " + std::to_string(i) + "</a>\n";
  }
  serve(server, "/links", page("Links", links));
  // Served as plain text, so the page has no title and the record's title is empty.
  server.route("/digits", FixtureResponse{200, "text/plain; charset=utf-8", digits(), {}});
  // Sends one piece every 20 ms and never returns nullopt, so the body never ends; the first piece
  // also carries the doctype and title.
  server.route("/endless", [](const testsupport::FixtureRequest&) {
    FixtureResponse response;
    response.pace = std::chrono::milliseconds(20);
    response.stream = [sent = false]() mutable -> std::optional<std::string> {
      std::string piece = sent ? "" : "<!DOCTYPE html><title>Endless</title><body>";
      sent = true;
      return piece + "<p>" + std::string(4096, 'x') + "</p>\n";
    };
    return response;
  });

  // Announces 3 GiB as its length and streams 1 MiB pieces of spaces after a PDF header line, up
  // to that length.
  server.route("/big.pdf", [](const testsupport::FixtureRequest&) {
    FixtureResponse response{200, "application/pdf", "", {}};
    response.declared_length = 3ull << 30;
    response.stream = [sent = std::uint64_t{0}]() mutable -> std::optional<std::string> {
      if (sent >= (3ull << 30)) return std::nullopt;
      std::string piece = sent == 0 ? "%PDF-1.4\n" : "";
      piece.resize(1 << 20, ' ');
      sent += piece.size();
      return piece;
    };
    return response;
  });
  // With Content-Encoding gzip, the decoded body is the gigabyte of zeros while far fewer bytes
  // cross the wire.
  server.route("/bomb.pdf", [](const testsupport::FixtureRequest&) {
    FixtureResponse response{200, "application/pdf", "", {{"Content-Encoding", "gzip"}}};
    response.stream = gzip_bomb();
    return response;
  });
}

// Processes whose parent is this test: with the test as their subreaper, that
// includes whatever taskhub's browser left behind.
std::vector<pid_t> children() {
  // Non-numeric entries of /proc, such as "self", give 0 from atoi and are skipped.
  std::vector<pid_t> found;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
  while (dirent* entry = readdir(proc.get())) {
    pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    if (const auto stat = testsupport::process_stat(pid); stat && stat->parent == getpid()) {
      found.push_back(pid);
    }
  }
  return found;
}

// Crawls from `start` through taskhub, with a time-out of `timeout_ms` per page;
// the result's entries by URL. The default suits pages that end by themselves:
// the slowest here (20,000 links, 2 MB of digits, twenty popups) take a few
// seconds alone and many times that on a loaded machine.
std::map<std::string, Json> crawl(const std::string& start,
                                  const std::string& timeout_ms = "30000") {
  // Makes orphaned descendants of taskhub, such as stray browser processes, become children of
  // this test, so children() can find them.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  auto run = testsupport::run_program(
      {TASKHUB_PATH, "--task", "crawl", "--url", start, "--max_depth", "1", "--parallel", "4",
       "--timeout", timeout_ms, "--request_delay", "0", "--headless", "--output-stdout-json"},
      {{"DISPLAY", std::nullopt}});
  EXPECT_EQ(run.exit_code, 0) << run.err.substr(0, 4000);

  // The browser's processes go with it; a moment's grace for the last ones to be reaped.
  auto left = children();
  // Up to 300 rounds of 100 ms, about 30 s; exited children are reaped each round because an
  // unreaped child still shows in /proc with this test as its parent.
  for (int wait = 0; !left.empty() && wait < 300; ++wait) {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    left = children();
  }
  EXPECT_TRUE(left.empty()) << left.size() << " processes left behind";
  // Leftovers are killed and reaped so they do not carry into later tests.
  for (pid_t pid : left) kill(pid, SIGKILL);
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }

  std::map<std::string, Json> entries;
  // Parsing without exceptions gives a discarded value on bad output, so a broken run is reported
  // with the start of stdout instead of throwing.
  Json document = Json::parse(run.out, nullptr, false);
  if (document.is_discarded() || !document.contains("results_by_domain")) {
    ADD_FAILURE() << "no result document: " << run.out.substr(0, 2000);
    return entries;
  }
  for (const auto& [host, group] : document["results_by_domain"].items()) {
    // Flattens every host group into one map keyed by original_url.
    for (const auto& entry : group) entries[entry["original_url"]] = entry;
  }
  return entries;
}

TEST(HostileSite, EveryPageEndsWithItsRecord) {
  FixtureServer server;
  serve_hostile_site(server);
  auto entries = crawl(server.url("/pages"));
  // The start page plus its six links; "/end" and the popups' pages add none.
  ASSERT_EQ(entries.size(), 7u);

  const struct {
    std::string path;
    std::string title;
  } cases[] = {
      {"/pages", "Hostile"},
      {"/dialogs", "Dialogs"},
      {"/popups", "Popups"},
      {"/history", "History"},
      {"/surrogates", "A" + kReplacement + "B"},
      {"/links", "Links"},
      {"/digits", ""},
  };
  for (const auto& [path, title] : cases) {
    ASSERT_TRUE(entries.count(server.url(path))) << path;
    const Json& entry = entries[server.url(path)];
    EXPECT_EQ(entry["error"], nullptr) << path;
    EXPECT_EQ(entry["title"], title) << path;
  }
  EXPECT_EQ(entries[server.url("/dialogs")]["body_text"], "after the dialogs");
  // The body is searched in its serialized text for the replacement character between x and y.
  EXPECT_NE(entries[server.url("/surrogates")]["body_text"].dump().find("x" + kReplacement + "y"),
            std::string::npos);
  EXPECT_EQ(entries[server.url("/digits")]["body_text"], digits());

  const Json& links = entries[server.url("/links")]["extracted_links"];
  ASSERT_EQ(links.size(), static_cast<std::size_t>(kLinks));
  for (int i : {0, kLinks / 2, kLinks - 1}) {
    EXPECT_EQ(links[i]["url"], server.url("/end#" + std::to_string(i)));
    EXPECT_EQ(links[i]["text"], "Link " + std::to_string(i));
  }
}

TEST(HostileSite, ABodyThatNeverEndsEndsWithATimeOut) {
  FixtureServer server;
  serve_hostile_site(server);
  // A 5 s time-out per page; the endless body must end as a TimeoutError record, and the run
  // itself must end.
  auto entries = crawl(server.url("/endless"), "5000");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[server.url("/endless")]["error"], "TimeoutError");
}

TEST(HostileSite, OversizedAndBombPdfsEndWithErrorRecords) {
  FixtureServer server;
  serve_hostile_site(server);
  auto entries = crawl(server.url("/documents"));
  // "/documents" plus its two PDFs.
  ASSERT_EQ(entries.size(), 3u);
  for (const char* path : {"/big.pdf", "/bomb.pdf"}) {
    ASSERT_TRUE(entries.count(server.url(path))) << path;
    const Json& entry = entries[server.url(path)];
    EXPECT_EQ(entry["content_type"], "pdf") << path;
    // dump() keeps the JSON quotes, hence the leading quote in the prefix; both the oversized and
    // the compressed PDF must end as PDFProcessingError records.
    EXPECT_EQ(entry["error"].dump().rfind("\"PDFProcessingError: ", 0), 0u) << entry["error"];
  }
}

}  // namespace
