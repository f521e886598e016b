// Text out of a 700-page PDF, a 10 MB spreadsheet and a large word-processing
// document, in MB/s of text (bytes_per_second), with each reader's peak
// memory above what the process held before it ran (peak_extra_MB). Rates
// are per second of wall time: the PDF reader uses threads of its own.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "sample_documents/ooxml_fixtures.hpp"
#include "sample_documents/pdf_fixtures.hpp"
#include "tasks/sitesweep/office_handler.hpp"
#include "tasks/sitesweep/pdf_text.hpp"

namespace {

constexpr std::size_t kMB = 1024 * 1024;

// A small generator so the files look like real data, not one repeated line.
struct Words {
  std::uint32_t seed = 20240115;
  std::uint32_t next() { return seed = seed * 1103515245u + 12345u, seed >> 8; }
  std::string word() {
    static const char* kWords[] = {"harvest", "field", "report", "contact", "office", "tokyo",
                                   "osaka",   "sales", "total",  "quarter", "plan",   "market"};
    return kWords[next() % 12];
  }
  std::string sentence(int words) {
    std::string text;
    for (int i = 0; i < words; ++i) {
      if (i) text += ' ';
      text += word();
    }
    text += ' ';
    text += std::to_string(next() % 100000);
    return text;
  }
};

std::string pdf_of(int page_count) {
  Words words;
  std::vector<std::string> pages;
  for (int number = 0; number < page_count; ++number) {
    std::string page;
    for (int line = 0; line < 60; ++line) {
      if (line) page += '\n';
      page += words.sentence(9);
    }
    pages.push_back(std::move(page));
  }
  return documents_test::simple_pdf(pages);
}

std::string xlsx_of(std::size_t rows) {
  Words words;
  std::vector<std::string> strings;
  for (int i = 0; i < 20000; ++i) strings.push_back("<t>" + words.sentence(3) + "</t>");
  std::string data;
  for (std::size_t r = 1; r <= rows; ++r) {
    std::string n = std::to_string(r);
    data += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>" +
            std::to_string(words.next() % strings.size()) + "</v></c><c r=\"B" + n + "\"><v>" +
            std::to_string(words.next() % 1000000) + "." + std::to_string(words.next() % 100) +
            "</v></c><c r=\"C" + n + "\" s=\"1\"><v>" +
            std::to_string(40000 + words.next() % 6000) + "</v></c><c r=\"D" + n +
            "\" t=\"inlineStr\"><is><t>" + words.sentence(2) + "</t></is></c><c r=\"E" + n +
            "\"><v>" + std::to_string(words.next()) + "</v></c></row>";
  }
  return ooxml_fixtures::xlsx({{"Data", data}}, strings);
}

std::string docx_of(std::size_t paragraphs) {
  Words words;
  std::string body;
  for (std::size_t i = 0; i < paragraphs; ++i)
    body += ooxml_fixtures::paragraph(words.sentence(14));
  return ooxml_fixtures::docx(body);
}

long status_kb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return 0;
}

// Runs `read` under the benchmark and reports text throughput and the rise of
// resident memory over the level before the first run (VmHWM is reset first).
template <class Read>
void measure(benchmark::State& state, const std::string& file, Read read) {
  malloc_trim(0);  // hand back what building the file freed, so it is not reused unseen
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  long before_kb = status_kb("VmRSS:");
  std::size_t text_bytes = 0;
  for (auto _ : state) {
    std::string text = read(file);
    text_bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  long peak_kb = status_kb("VmHWM:");
  state.SetBytesProcessed(static_cast<std::int64_t>(text_bytes * state.iterations()));
  state.counters["file_MB"] = static_cast<double>(file.size()) / kMB;
  state.counters["text_MB"] = static_cast<double>(text_bytes) / kMB;
  state.counters["peak_extra_MB"] = static_cast<double>(peak_kb - before_kb) / 1024.0;
}

void BM_PdfText(benchmark::State& state) {
  static const std::string file = pdf_of(700);
  measure(state, file,
          [](const std::string& bytes) { return tasks::sitesweep::extract_pdf_text(bytes); });
}

void BM_XlsxText(benchmark::State& state) {
  static const std::string file = xlsx_of(240000);
  measure(state, file,
          [](const std::string& bytes) { return tasks::sitesweep::office_text("xlsx", bytes); });
}

void BM_DocxText(benchmark::State& state) {
  static const std::string file = docx_of(400000);
  measure(state, file,
          [](const std::string& bytes) { return tasks::sitesweep::office_text("docx", bytes); });
}

BENCHMARK(BM_PdfText)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XlsxText)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DocxText)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
