#pragma once

// The download step the PDF and Office handlers share.

#include <cstddef>
#include <string>

#include "browser/request.hpp"
#include "common/async.hpp"  // asio::awaitable, with the <utility> it needs first

namespace browser {
class BrowserContext;
}

namespace tasks::sitesweep {

// The most a document may hold once decoded (gzip and the like undone). A
// larger one fails its download before it is held whole, so no reader is ever
// handed more.
inline constexpr std::size_t MAX_DOCUMENT_BYTES = std::size_t{256} << 20;

// Downloads `url` through the context's request interface within `timeout_ms`
// and MAX_DOCUMENT_BYTES. An answer outside the success range fails with
// browser::Error(`refused_message` + the status number); time-outs, network
// failures and bodies too large fail with the browser layer's errors.
boost::asio::awaitable<browser::APIResponse> download_document(browser::BrowserContext& context,
                                                               std::string url, int timeout_ms,
                                                               std::string refused_message);

}  // namespace tasks::sitesweep
