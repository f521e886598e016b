#pragma once

// The title the document handlers give a downloaded file, and the path facts
// they read from its URL. Pure functions, callable from any thread.

#include <string>
#include <string_view>

namespace tasks::sitesweep {

// The file name in the URL's path (no query, no fragment), percent-decoded as
// UTF-8 with U+FFFD for each bad sequence and "+" kept: what follows the last
// "/" or "\" of the decoded path; "" for an empty path or one ending in a separator.
std::string document_title(std::string_view url);

// The path component of a URL as written (not decoded, without ";params");
// "" when the URL cannot be split.
std::string url_path(std::string_view url);

// Percent-decodes `text` and turns every malformed UTF-8 sequence into U+FFFD.
std::string percent_decode_utf8(std::string_view text);

}  // namespace tasks::sitesweep
