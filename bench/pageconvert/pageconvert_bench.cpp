// One page to Markdown: launch to Markdown (browser closed) in each engine, and
// the HTML-to-Markdown conversion of the same element alone.

#include <benchmark/benchmark.h>

#include <string>

#include "markdown/converter.hpp"
#include "pageconvert.hpp"
#include "support/fixture_server.hpp"

namespace {

namespace pc = tasks::pageconvert;

// An article of some length: headings, paragraphs with links, lists and a table.
const std::string& article() {
  // Built once on the first call: 20 sections, each with a heading, 5 linked paragraphs, a nested
  // list and a small table, all inside `<div id=main>`.
  static const std::string html = [] {
    std::string text = "<div id=main>";
    for (int section = 0; section < 20; ++section) {
      text += "<h2>Section " + std::to_string(section) + "</h2>";
      for (int i = 0; i < 5; ++i)
        text += "<p>Paragraph " + std::to_string(i) +
                " with <a href='/x'>a link</a> and <b>bold</b> text.</p>";
      text += "<ul><li>one<ul><li>inner</li></ul></li><li>two</li></ul>";
      text += "<table><tr><th>A</th><th>B</th></tr><tr><td>1</td><td>2</td></tr></table>";
    }
    return text + "</div>";
  }();
  return html;
}

// The article is served after a `<nav>` element, so a conversion limited to `#main` must leave out
// the menu.
testsupport::FixtureServer& server() {
  static testsupport::FixtureServer instance;
  static bool routed = false;
  if (!routed) {
    instance.route("/page", testsupport::FixtureResponse{
                                200,
                                "text/html; charset=utf-8",
                                "<html><body><nav>menu</nav>" + article() + "</body></html>",
                                {}});
    routed = true;
  }
  return instance;
}

// Logging is turned off so output does not add to the timing. Each iteration makes a full
// `get_markdown_from_url` call on the `#main` element. A missing or empty result marks the
// benchmark as failed.
void BM_LaunchToMarkdown(benchmark::State& state, const char* browser_type) {
  pc::logger()->set_level(spdlog::level::off);
  const std::string url = server().url("/page");
  for (auto _ : state) {
    auto markdown = pc::get_markdown_from_url(url, true, browser_type, "#main");
    if (!markdown || markdown->empty()) state.SkipWithError("conversion failed");
  }
}
// `BENCHMARK_CAPTURE` passes the engine name as `browser_type`, one registration per engine, each
// pinned to 5 real-time iterations.
BENCHMARK_CAPTURE(BM_LaunchToMarkdown, chromium, "chromium")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_LaunchToMarkdown, firefox, "firefox")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_LaunchToMarkdown, webkit, "webkit")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

// Converts the same article with `-` bullets and no browser, so the gap from `BM_LaunchToMarkdown`
// shows what launching and page work add.
void BM_ConversionAlone(benchmark::State& state) {
  markdown::Options options;
  options.bullets = "-";
  for (auto _ : state) benchmark::DoNotOptimize(markdown::convert(article(), options));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * article().size()));
}
BENCHMARK(BM_ConversionAlone)->Unit(benchmark::kMicrosecond);

}  // namespace
