/*
 * Gzip-compresses at the best level by pulling chunks from a callback until an empty one finishes
 * the stream. gzip hands over its whole input as one chunk, while gzip_zeros reuses a single 1 MiB
 * zero block for any size.
 */
#include "sample_documents/gzip.hpp"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace sample_documents {
namespace {

// Feeds `next(chunk)` to deflate until it returns an empty chunk.
template <class Next>
std::string deflate_gzip(Next next) {
  z_stream stream{};
  // 15 bits of window, +16 for the gzip wrapper.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  std::string out;
  char buffer[64 * 1024];
  int flush = Z_NO_FLUSH;
  do {
    std::string_view chunk = next();
    flush = chunk.empty() ? Z_FINISH : Z_NO_FLUSH;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
    stream.avail_in = static_cast<uInt>(chunk.size());
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof buffer;
      deflate(&stream, flush);
      // Takes only the bytes deflate produced; a buffer left with no room repeats the inner loop,
      // since more output may be waiting.
      out.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&stream);
  return out;
}

}  // namespace

std::string gzip(std::string_view data) {
  // std::exchange returns data and empties it, so the next call yields an empty chunk; empty input
  // still gives a complete gzip stream.
  return deflate_gzip([&] { return std::exchange(data, {}); });
}

std::string gzip_zeros(std::size_t size) {
  static const std::string zeros(1 << 20, '\0');
  std::size_t left = size;
  // left counts down across calls, e.g. 1.5 MiB gives 1 MiB, 0.5 MiB, then empty.
  return deflate_gzip([&]() -> std::string_view {
    std::size_t n = std::min(left, zeros.size());
    left -= n;
    return std::string_view(zeros.data(), n);
  });
}

}  // namespace sample_documents
