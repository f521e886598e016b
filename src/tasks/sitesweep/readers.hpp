#pragma once

// The probe of the crawl module's six optional readers. It runs once per
// process, on the first call of start_module() or optional_readers() (the
// plug-in calls start_module() when it is loaded); any thread may call these.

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

// Probes the readers if that has not happened yet.
void start_module();

// The readers as probed at start-up.
const OptionalReaders& optional_readers();

}  // namespace tasks::sitesweep
