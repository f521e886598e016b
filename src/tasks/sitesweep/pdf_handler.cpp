/*
 * Builds the PDF document record for one URL. The overload taking a semaphore holds one permit and
 * delegates to the other, which checks that a PDF reader is available, then downloads the file,
 * extracts its text on the CPU pool and scans it for e-mail addresses and phone numbers. If
 * optional_readers reports no PDF reader, the record carries only a not-installed error. Any
 * exception from downloading, extraction or scanning is caught and recorded as PDFProcessingError
 * with its kind name.
 */
#include "tasks/sitesweep/pdf_handler.hpp"

#include "common/cpu_pool.hpp"
#include "common/errors.hpp"
#include "common/pystr.hpp"
#include "tasks/sitesweep/document_download.hpp"
#include "tasks/sitesweep/document_title.hpp"
#include "tasks/sitesweep/module_log.hpp"
#include "tasks/sitesweep/readers.hpp"
#include "tasks/sitesweep/records.hpp"
#include "utils/contactscan/contactscan.hpp"
#ifdef HD_WITH_PDF_READER
#include "tasks/sitesweep/pdf_text.hpp"
#endif

namespace tasks::sitesweep {

using jobframe::Json;

boost::asio::awaitable<Json> process_pdf_url_async(std::string url,
                                                   browser::BrowserContext& context,
                                                   common::Semaphore& semaphore, int timeout_ms) {
  // The permit is held across the whole inner call and released when this coroutine returns.
  auto permit = co_await semaphore.acquire();
  co_return co_await process_pdf_url_async(url, context, timeout_ms);
}

boost::asio::awaitable<Json> process_pdf_url_async(
    std::string url, [[maybe_unused]] browser::BrowserContext& context,
    [[maybe_unused]] int timeout_ms) {
  const auto& logger = module_logger();
  logger->info("{}--- process_pdf [PDF]: {} ---", LOG_SOURCE_FILE(), url);
  // The document form is filled first, so even the early return below yields a complete record.
  Json record = document_record(url, "pdf", document_title(url));

  if (!optional_readers().pdf_reader) {
    record["error"] = std::string(PDF_READER_LIBRARY) + " library not installed";
    logger->error("Cannot process PDF, {} is not installed: {}", PDF_READER_LIBRARY, url);
    co_return record;
  }

#ifdef HD_WITH_PDF_READER
  try {
    auto response =
        co_await download_document(context, url, timeout_ms, "Failed to fetch PDF, status code: ");
    logger->info("{}Successfully downloaded PDF in-memory: {}", LOG_SOURCE_FILE(), url);

    // A pointer, not the string: g++ 12 mis-moves closures holding strings into a coroutine.
    const std::string* body = &response.body();
    std::string text = co_await common::run_on_pool(common::cpu_pool(),
                                                    [body] { return extract_pdf_text(*body); });
    // Only the stored body text is stripped; the contact scans read the unstripped text, with no
    // browser page to consult.
    record["body_text"] = common::pystr::strip(text);
    record["emails"] = co_await utils::contactscan::extract_emails_from_page_async(nullptr, text);
    record["phones"] = co_await utils::contactscan::extract_phones_from_page_async(nullptr, text);
    logger->info("{}Extracted {} chars from PDF: {}", LOG_SOURCE_FILE(),
                 common::pystr::length(text), url);
  } catch (const std::exception& error) {
    std::string kind = common::kind_name(error);
    logger->error("Failed to process PDF {}: {}\n{}: {}", url, error.what(), kind, error.what());
    record["error"] = "PDFProcessingError: " + kind;
    // The error message replaces the body text, so a failed PDF never carries partial text.
    record["body_text"] = std::string("Error processing PDF: ") + error.what();
  }
#endif
  co_return record;
}

}  // namespace tasks::sitesweep
