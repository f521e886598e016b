#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/async.hpp"  // asio::awaitable, with the <utility> it needs first
#include "tasks/jobframe/base_task.hpp"

namespace browser {
class BrowserContext;
}

namespace tasks::sitesweep {

// The Office kind a content type names: "xlsx" (spreadsheetml), "docx"
// (wordprocessingml) or "pptx" (presentationml), tested in that order and in
// any letter case; nothing for any other content type. Pure.
std::optional<std::string> get_office_content_type(std::string_view response_content_type);

// The text the Office handler builds from a file of `kind` ("xlsx", "docx" or
// "pptx"): cells each followed by " " and rows by "\n"; paragraphs each
// followed by "\n"; slide headings, shape texts and notes blocks. Throws
// ooxml::Error for a file it cannot read, common::ValueError for a kind whose
// reader is not built. Pure; callable from any thread.
std::string office_text(std::string_view kind, std::string_view bytes);

// Downloads the Office file at `url` through the context's request interface
// (in memory, `timeout_ms` for the download, at most MAX_DOCUMENT_BYTES), decides its kind by its
// content type or else by the URL's extension, reads its text on the CPU pool and looks for e-mail
// addresses and phone numbers in it. Holds one permit of `semaphore` for the
// whole run. Yields a PageRecord of the document form; every failure becomes
// its `error`. `context` and `semaphore` must outlive the call; run it on the
// crawl's event loop.
boost::asio::awaitable<jobframe::Json> process_office_file_async(std::string url,
                                                                 browser::BrowserContext& context,
                                                                 common::Semaphore& semaphore,
                                                                 int timeout_ms);
// The same for a caller that already holds its permit (the page fetcher).
boost::asio::awaitable<jobframe::Json> process_office_file_async(std::string url,
                                                                 browser::BrowserContext& context,
                                                                 int timeout_ms);

}  // namespace tasks::sitesweep
