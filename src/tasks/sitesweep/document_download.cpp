/*
 * Downloads a document through the browser context's request interface and turns a non-success
 * status into an error.
 */
#include "tasks/sitesweep/document_download.hpp"

#include <chrono>

#include "browser/context.hpp"
#include "browser/errors.hpp"

namespace tasks::sitesweep {

boost::asio::awaitable<browser::APIResponse> download_document(browser::BrowserContext& context,
                                                               std::string url, int timeout_ms,
                                                               std::string refused_message) {
  auto response = co_await context.request().get(url, std::chrono::milliseconds(timeout_ms),
                                                 MAX_DOCUMENT_BYTES);
  // A 404, for example, throws with the message plus "404".
  if (!response.ok()) throw browser::Error(refused_message + std::to_string(response.status()));
  co_return response;
}

}  // namespace tasks::sitesweep
