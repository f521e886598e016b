#include "tasks/sitesweep/readers.hpp"

#include <spdlog/spdlog.h>

#include <cstdlib>
#include <set>
#include <string>

namespace tasks::sitesweep {
namespace {

struct ReaderEntry {
  const char* setting_name;  // its word in HARVESTDESK_DISABLE_READERS
  const char* build_option;  // the CMake option that builds it in
  bool built_in;
  ReaderHandle handle;
  const ReaderHandle* OptionalReaders::*slot;
  const char* closing_sentence;
};

#ifdef HD_WITH_PDF_READER
constexpr bool kPdfBuilt = true;
#else
constexpr bool kPdfBuilt = false;
#endif
#ifdef HD_WITH_TRANSCRIPT_CLIENT
constexpr bool kTranscriptBuilt = true;
#else
constexpr bool kTranscriptBuilt = false;
#endif
#ifdef HD_WITH_XLSX_READER
constexpr bool kXlsxBuilt = true;
#else
constexpr bool kXlsxBuilt = false;
#endif
#ifdef HD_WITH_DOCX_READER
constexpr bool kDocxBuilt = true;
#else
constexpr bool kDocxBuilt = false;
#endif
#ifdef HD_WITH_PPTX_READER
constexpr bool kPptxBuilt = true;
#else
constexpr bool kPptxBuilt = false;
#endif
#ifdef HD_WITH_MARKDOWN_CONVERTER
constexpr bool kMarkdownBuilt = true;
#else
constexpr bool kMarkdownBuilt = false;
#endif

// Probe order.
const ReaderEntry kReaders[] = {
    {"pdf",
     "HD_WITH_PDF_READER",
     kPdfBuilt,
     {PDF_READER_LIBRARY},
     &OptionalReaders::pdf_reader,
     "PDF processing will be disabled."},
    {"transcript",
     "HD_WITH_TRANSCRIPT_CLIENT",
     kTranscriptBuilt,
     {TRANSCRIPT_CLIENT_LIBRARY},
     &OptionalReaders::transcript_client,
     "YouTube processing will be disabled."},
    {"xlsx",
     "HD_WITH_XLSX_READER",
     kXlsxBuilt,
     {XLSX_READER_LIBRARY},
     &OptionalReaders::xlsx_reader,
     "Excel (.xlsx) processing will be disabled."},
    {"docx",
     "HD_WITH_DOCX_READER",
     kDocxBuilt,
     {DOCX_READER_LIBRARY},
     &OptionalReaders::docx_reader,
     "Word (.docx) processing will be disabled."},
    {"pptx",
     "HD_WITH_PPTX_READER",
     kPptxBuilt,
     {PPTX_READER_LIBRARY},
     &OptionalReaders::pptx_reader,
     "PowerPoint (.pptx) processing will be disabled."},
    {"markdown",
     "HD_WITH_MARKDOWN_CONVERTER",
     kMarkdownBuilt,
     {MARKDOWN_CONVERTER_LIBRARY},
     &OptionalReaders::markdown_converter,
     "Markdown output will be disabled."},
};

std::set<std::string, std::less<>> split_setting(std::string_view setting) {
  std::set<std::string, std::less<>> words;
  while (!setting.empty()) {
    auto comma = setting.find(',');
    std::string_view word = setting.substr(0, comma);
    while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
    while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
    if (!word.empty()) words.emplace(word);
    if (comma == std::string_view::npos) break;
    setting.remove_prefix(comma + 1);
  }
  return words;
}

const OptionalReaders& probed_readers() {
  // A function-local static: probed once, the first caller of any thread waits.
  static const OptionalReaders readers = [] {
    const char* setting = std::getenv(DISABLE_READERS_VARIABLE);
    return probe_optional_readers(setting ? setting : "");
  }();
  return readers;
}

}  // namespace

OptionalReaders probe_optional_readers(std::string_view disabled_setting) {
  auto disabled = split_setting(disabled_setting);
  OptionalReaders readers;
  for (const auto& entry : kReaders) {
    if (entry.built_in && !disabled.count(entry.setting_name)) {
      readers.*entry.slot = &entry.handle;
      continue;
    }
    spdlog::default_logger()->warn(
        "{} library not found ({}). {}", entry.handle.library,
        entry.built_in ? std::string("to use it, take '") + entry.setting_name + "' out of " +
                             DISABLE_READERS_VARIABLE
                       : std::string("to use it, build with ") + entry.build_option + "=ON",
        entry.closing_sentence);
  }
  return readers;
}

void start_module() { probed_readers(); }

const OptionalReaders& optional_readers() { return probed_readers(); }

}  // namespace tasks::sitesweep
