/*
 * Derives a document's title from its URL: it takes the path, percent-decodes it, repairs the
 * UTF-8 and keeps what follows the last separator.
 */
#include "tasks/sitesweep/document_title.hpp"

#include "common/errors.hpp"
#include "common/url.hpp"
#include "common/utf8.hpp"

namespace tasks::sitesweep {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // -1 marks a non-hex character, and the decoder then keeps the '%' as it is.
  return -1;
}

}  // namespace

std::string url_path(std::string_view url) {
  try {
    return common::url::parse(url).path;
  } catch (const common::ValueError&) {
    return "";  // a malformed host: no path to name the file by
  }
}

std::string percent_decode_utf8(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Needs two characters after '%': "%41" decodes, while a trailing "%4" or a "%zz" stays
    // literal.
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    bytes += text[i];
  }
  // Decoded bytes can form invalid UTF-8, and this turns each bad sequence into U+FFFD.
  return common::utf8::repair(bytes);
}

std::string document_title(std::string_view url) {
  std::string path = percent_decode_utf8(url_path(url));
  // Splits after decoding, so "/x/a%2Fb.pdf" gives "b.pdf" and "/docs/a%20b.pdf" gives "a b.pdf".
  auto separator = path.find_last_of("/\\");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

}  // namespace tasks::sitesweep
