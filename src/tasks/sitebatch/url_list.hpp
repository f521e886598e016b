#pragma once

#include <string>
#include <vector>

namespace tasks::sitebatch {

// Reads the batch list at `json_filepath` (relative to the working directory): a UTF-8
// JSON array whose object elements name a site in their "website" entry. Returns the
// accepted URLs (those beginning with "http://" or "https://", exactly), each once, in
// code point order. Never throws for the file: every problem is logged and yields an
// empty list. Logs on the tool's logger; call from one thread at a time.
std::vector<std::string> load_urls_from_json(const std::string& json_filepath);

}  // namespace tasks::sitebatch
