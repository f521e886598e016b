#pragma once

// Start-up of the crawl module: its logger, its log prefix, its constants and
// the probe of its six optional readers. The start-up runs once per process,
// on the first call of any function here (the plug-in calls start_module()
// when it is loaded); every function may be called from any thread.

#include <spdlog/spdlog.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace tasks::sitesweep {

// An optional reader that is present. Handles are static; never freed.
struct ReaderHandle {
  std::string_view library;  // its name in warnings and error texts
};

// One handle per optional reader, in probe order; null when the reader is
// missing (not built in, or switched off by HARVESTDESK_DISABLE_READERS).
struct OptionalReaders {
  const ReaderHandle* pdf_reader = nullptr;
  const ReaderHandle* transcript_client = nullptr;
  const ReaderHandle* xlsx_reader = nullptr;
  const ReaderHandle* docx_reader = nullptr;
  const ReaderHandle* pptx_reader = nullptr;
  const ReaderHandle* markdown_converter = nullptr;
};

// Library names of the optional readers, for warnings and error texts (also
// when the reader is missing and its handle null).
inline constexpr std::string_view PDF_READER_LIBRARY = "MuPDF";
inline constexpr std::string_view TRANSCRIPT_CLIENT_LIBRARY = "hd_transcript";
inline constexpr std::string_view XLSX_READER_LIBRARY = "hd_ooxml xlsx";
inline constexpr std::string_view DOCX_READER_LIBRARY = "hd_ooxml docx";
inline constexpr std::string_view PPTX_READER_LIBRARY = "hd_ooxml pptx";
inline constexpr std::string_view MARKDOWN_CONVERTER_LIBRARY = "hd_markdown";

// The environment variable that switches readers off: a comma-separated list
// of pdf, transcript, xlsx, docx, pptx, markdown.
inline constexpr const char* DISABLE_READERS_VARIABLE = "HARVESTDESK_DISABLE_READERS";

// Probes the readers in order against the build and `disabled_setting` (the
// variable's value) and warns once through the default logger for each one
// that is missing. Runs on every call; start_module() calls it once.
OptionalReaders probe_optional_readers(std::string_view disabled_setting);

// Runs the start-up if it has not run yet.
void start_module();

// The readers as probed at start-up.
const OptionalReaders& optional_readers();
// The module logger "tasks.sitesweep".
const std::shared_ptr<spdlog::logger>& module_logger();
// "[" + file name of the loaded module + "]", the prefix of the crawl's info lines.
const std::string& LOG_SOURCE_FILE();

// The file name of the object this module was loaded from ("sitesweep.so"
// when it cannot be told).
std::string module_file_name();

inline const std::string DEFAULT_USER_AGENT =
    "Mozilla/5.0 (compatible; FieldSpider/1.0; +https://harvestdesk.example/bot.html)";
inline constexpr int DEFAULT_PARALLEL_TASKS = 5;
inline constexpr int DEFAULT_TIMEOUT_MS = 30000;
inline constexpr double DEFAULT_REQUEST_DELAY_SECONDS = 0.5;
inline constexpr int DEFAULT_MAX_DEPTH = 1;
inline constexpr bool DEFAULT_APPLY_STEALTH = false;
inline constexpr bool DEFAULT_HEADLESS_MODE = false;
inline constexpr bool DEFAULT_NO_SAMEDOMAIN_CHECK = false;
inline constexpr bool DEFAULT_MAIN_CONTENT_ONLY = false;
inline constexpr std::array<std::string_view, 3> OFFICE_EXTENSIONS = {".xlsx", ".docx", ".pptx"};

}  // namespace tasks::sitesweep
