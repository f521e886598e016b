#pragma once

#include <string>

#include "common/async.hpp"  // asio::awaitable, with the <utility> it needs first
#include "tasks/jobframe/base_task.hpp"

namespace browser {
class BrowserContext;
}

namespace tasks::sitesweep {

// Downloads the PDF at `url` through the context's request interface (in
// memory, `timeout_ms` for the download, at most MAX_DOCUMENT_BYTES), reads
// its text with MuPDF on the CPU pool and looks for e-mail addresses and phone
// numbers in it. Holds one permit of `semaphore` for the whole run. Yields a
// PageRecord of the document form; every failure becomes its `error`.
// `context` and `semaphore` must outlive the call; run it on the crawl's event
// loop.
boost::asio::awaitable<jobframe::Json> process_pdf_url_async(std::string url,
                                                             browser::BrowserContext& context,
                                                             common::Semaphore& semaphore,
                                                             int timeout_ms);
// The same for a caller that already holds its permit (the page fetcher).
boost::asio::awaitable<jobframe::Json> process_pdf_url_async(std::string url,
                                                             browser::BrowserContext& context,
                                                             int timeout_ms);

}  // namespace tasks::sitesweep
