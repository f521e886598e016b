#pragma once

// Deflated data: gzip bodies, as a server sends them with
// "Content-Encoding: gzip", and zlib streams, as a PDF's FlateDecode holds them.

#include <cstddef>
#include <string>
#include <string_view>

namespace sample_documents {

std::string gzip(std::string_view data);
// `size` zero bytes, compressed without ever holding them: a body about a
// thousandth of `size` on the wire that inflates to `size` (a gzip bomb).
std::string gzip_zeros(std::size_t size);
// The same in the zlib wrapper.
std::string zlib_zeros(std::size_t size);

}  // namespace sample_documents
