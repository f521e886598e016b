/*
 * Processes one Office document URL into a record. The file is downloaded under the shared
 * semaphore's permit, and its kind comes from the Content-Type or else the URL's extension. The
 * kind is checked against the probed readers, and the text is extracted on the CPU pool with the
 * reader built for that kind. The stripped text goes into the record, and the unstripped text is
 * scanned for emails and phones. Every failure after the record is made ends as an error in the
 * record rather than an exception.
 */
#include "tasks/sitesweep/office_handler.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include "common/cpu_pool.hpp"
#include "common/errors.hpp"
#include "common/pystr.hpp"
#include "tasks/sitesweep/document_download.hpp"
#include "tasks/sitesweep/document_title.hpp"
#include "tasks/sitesweep/module_log.hpp"
#include "tasks/sitesweep/readers.hpp"
#include "tasks/sitesweep/records.hpp"
#include "utils/contactscan/contactscan.hpp"
#ifdef HD_WITH_XLSX_READER
#include "ooxml/xlsx_reader.hpp"
#endif
#ifdef HD_WITH_DOCX_READER
#include "ooxml/docx_reader.hpp"
#endif
#ifdef HD_WITH_PPTX_READER
#include "ooxml/pptx_reader.hpp"
#endif

namespace tasks::sitesweep {

using jobframe::Json;

namespace {

std::string lower(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lowered;
}

// The extension of the URL path's last non-empty segment, lower-cased and
// without its point; "" when the segment has none.
std::string kind_from_url(std::string_view url) {
  std::string path = url_path(url);
  auto end = path.find_last_not_of("/\\");
  if (end == std::string::npos) return "";
  // Searching back from `end` skips trailing separators: "/files/Report.XLSX/" gives the segment
  // "Report.XLSX" and the kind "xlsx".
  auto start = path.find_last_of("/\\", end);
  std::string segment = path.substr(start == std::string::npos ? 0 : start + 1,
                                    end - (start == std::string::npos ? 0 : start + 1) + 1);
  auto dot = segment.rfind('.');
  // A leading dot, as in ".hidden", or a trailing dot counts as no extension.
  if (dot == std::string::npos || dot == 0 || dot + 1 == segment.size()) return "";
  return lower(segment.substr(dot + 1));
}

// Text built in blocks and joined once: a string grown by doubling leaves its
// outgrown buffers in the heap, near three times the text at the peak; this
// stays near two.
class TextBuilder {
 public:
  TextBuilder& operator+=(std::string_view piece) {
    // A piece larger than a block gets a block of its own size, so a block's capacity is never
    // outgrown and never reallocated.
    if (blocks_.empty() || blocks_.back().size() + piece.size() > blocks_.back().capacity()) {
      blocks_.emplace_back().reserve(std::max(kBlockBytes, piece.size()));
    }
    blocks_.back() += piece;
    size_ += piece.size();
    return *this;
  }
  TextBuilder& operator+=(char c) { return *this += std::string_view(&c, 1); }

  std::string take() {
    std::string text;
    // One exact reservation, and each block is freed once copied, so the peak is the joined text
    // plus the blocks not yet copied.
    text.reserve(size_);
    for (auto& block : blocks_) {
      text += block;
      std::string().swap(block);
    }
    blocks_.clear();
    size_ = 0;
    return text;
  }

 private:
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
  std::vector<std::string> blocks_;
  std::size_t size_ = 0;
};

#ifdef HD_WITH_XLSX_READER
std::string xlsx_text(std::string_view bytes) {
  ooxml::Workbook workbook(bytes);
  TextBuilder text;
  for (const auto& name : workbook.sheet_names()) {
    workbook.for_each_row(name, [&](const ooxml::Workbook::Row& row) {
      for (const auto& cell : row) {
        // Rows with no value are skipped entirely; every kept cell is followed by one space and
        // every row ends with a newline.
        if (!cell) continue;
        text += *cell;
        text += ' ';
      }
      text += '\n';
    });
  }
  return text.take();
}
#endif

#ifdef HD_WITH_DOCX_READER
std::string docx_text(std::string_view bytes) {
  TextBuilder text;
  ooxml::read_docx_paragraphs(bytes, [&](std::string_view paragraph) {
    text += paragraph;
    text += '\n';
  });
  return text.take();
}
#endif

#ifdef HD_WITH_PPTX_READER
std::string pptx_text(std::string_view bytes) {
  TextBuilder text;
  int number = 0;
  ooxml::read_pptx_slides(bytes, [&](const ooxml::Slide& slide) {
    // Slides are numbered from 1 in the order the reader yields them.
    std::string n = std::to_string(++number);
    text += "--- Slide " + n + " ---\n";
    for (const auto& shape_text : slide.shape_texts) {
      text += shape_text;
      text += '\n';
    }
    // Notes are added only when present and non-empty.
    if (slide.notes_text && !slide.notes_text->empty()) {
      text += "\n--- Notes for Slide " + n + " ---\n" + *slide.notes_text + "\n\n";
    }
  });
  return text.take();
}
#endif

// The handle and library name of the reader for `kind`; no library name for a
// kind that is not an Office kind.
struct KindReader {
  const ReaderHandle* handle = nullptr;
  std::string_view library;
};

KindReader reader_for(const std::string& kind) {
  const OptionalReaders& readers = optional_readers();
  if (kind == "xlsx") return {readers.xlsx_reader, XLSX_READER_LIBRARY};
  if (kind == "docx") return {readers.docx_reader, DOCX_READER_LIBRARY};
  if (kind == "pptx") return {readers.pptx_reader, PPTX_READER_LIBRARY};
  // An empty library name is what marks a kind as non-Office for the caller.
  return {};
}

}  // namespace

std::optional<std::string> get_office_content_type(std::string_view response_content_type) {
  std::string lowered = lower(response_content_type);
  // The match is on substrings of the lower-cased value, tested in this order, so the full OOXML
  // MIME type of a workbook gives "xlsx".
  if (lowered.find("spreadsheetml") != std::string::npos) return "xlsx";
  if (lowered.find("wordprocessingml") != std::string::npos) return "docx";
  if (lowered.find("presentationml") != std::string::npos) return "pptx";
  return std::nullopt;
}

std::string office_text(std::string_view kind, [[maybe_unused]] std::string_view bytes) {
#ifdef HD_WITH_XLSX_READER
  if (kind == "xlsx") return xlsx_text(bytes);
#endif
#ifdef HD_WITH_DOCX_READER
  if (kind == "docx") return docx_text(bytes);
#endif
#ifdef HD_WITH_PPTX_READER
  if (kind == "pptx") return pptx_text(bytes);
#endif
  // Reached when the kind has no reader built in, even when reader_for reported a handle for it.
  throw common::ValueError("no reader built for the kind: " + std::string(kind));
}

boost::asio::awaitable<Json> process_office_file_async(std::string url,
                                                       browser::BrowserContext& context,
                                                       common::Semaphore& semaphore,
                                                       int timeout_ms) {
  // The permit is held until the whole download and extraction ends.
  auto permit = co_await semaphore.acquire();
  co_return co_await process_office_file_async(url, context, timeout_ms);
}

boost::asio::awaitable<Json> process_office_file_async(std::string url,
                                                       browser::BrowserContext& context,
                                                       int timeout_ms) {
  const auto& logger = module_logger();
  logger->info("{} --- process_office [OFFICE]: {} ---", LOG_SOURCE_FILE(), url);
  // The record exists before the try, so every failure below still returns it, with its error set.
  Json record = document_record(url, "office_file", document_title(url));

  try {
    auto response = co_await download_document(context, url, timeout_ms,
                                               "Failed to fetch Office file, status: ");
    logger->info("{}Successfully downloaded Office file in-memory: {}", LOG_SOURCE_FILE(), url);

    auto header = response.headers().find("content-type");
    std::string content_type = header == response.headers().end() ? "" : header->second;
    // The Content-Type wins; value_or falls back to the URL extension, which may be "" or another
    // non-Office kind.
    std::string kind = get_office_content_type(content_type).value_or(kind_from_url(url));

    KindReader reader = reader_for(kind);
    if (reader.library.empty()) {
      // The message shows the Content-Type even when the kind came from the URL, and it is empty
      // when the header is missing.
      std::string message = "Unsupported Office Content-Type: " + content_type;
      record["error"] = message;
      logger->warn("{}", message);
      co_return record;
    }
    if (!reader.handle) {
      std::string message =
          std::string(reader.library) + " library is required for ." + kind + " files.";
      logger->error("Missing library for Office file processing: {}", message);
      record["error"] = "MissingLibraryError: " + message;
      co_return record;
    }
    record["content_type"] = kind;
    // Pointers, not strings: g++ 12 mis-moves closures holding strings into a coroutine.
    const std::string* body = &response.body();
    // The pointers stay valid because `response` and `kind` live in the coroutine frame until
    // run_on_pool's result is awaited.
    const std::string* read_kind = &kind;
    std::string text = co_await common::run_on_pool(
        common::cpu_pool(), [read_kind, body] { return office_text(*read_kind, *body); });

    record["body_text"] = common::pystr::strip(text);
    // The scans read the unstripped text, not the stored body_text.
    record["emails"] = co_await utils::contactscan::extract_emails_from_page_async(nullptr, text);
    record["phones"] = co_await utils::contactscan::extract_phones_from_page_async(nullptr, text);
    logger->info("{}Extracted {} chars from {} file: {}", LOG_SOURCE_FILE(),
                 common::pystr::length(text), kind, url);
  } catch (const std::exception& error) {
    // The name of the exception's type, used both in the log and in the record's error.
    std::string kind = common::kind_name(error);
    logger->error("Failed to process Office file {}: {}\n{}: {}", url, error.what(), kind,
                  error.what());
    record["error"] = "OfficeProcessingError: " + kind;
    record["body_text"] = std::string("Error processing Office file: ") + error.what();
  }
  co_return record;
}

}  // namespace tasks::sitesweep
