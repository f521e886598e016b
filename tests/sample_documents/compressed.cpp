/*
 * Deflates data at the best compression level into gzip or zlib framing, chosen by the window-bits
 * value. deflate_chunks pulls chunks from a callback and finishes the stream on the first empty
 * one. deflate_zeros hands it one shared 1 MiB zero block again and again, so a large size is
 * never held in memory.
 */
#include "sample_documents/compressed.hpp"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace sample_documents {
namespace {

// 15 bits of window; +16 asks for the gzip wrapper instead of zlib's.
constexpr int kZlib = 15;
constexpr int kGzip = 15 + 16;

// Feeds the chunks `next()` gives to deflate until it gives an empty one.
template <class Next>
std::string deflate_chunks(int window_bits, Next next) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) !=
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
      // Appends only what deflate wrote; a completely filled 64 KiB buffer means more output may
      // be pending, so the inner loop calls deflate again.
      out.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&stream);
  return out;
}

std::string deflate_zeros(int window_bits, std::size_t size) {
  static const std::string zeros(1 << 20, '\0');
  // size counts down by reference. For example, 2.5 MiB yields views of 1 MiB, 1 MiB and 0.5 MiB,
  // then an empty one that triggers Z_FINISH.
  return deflate_chunks(window_bits, [&] {
    std::size_t n = std::min(size, zeros.size());
    size -= n;
    return std::string_view(zeros.data(), n);
  });
}

}  // namespace

std::string gzip(std::string_view data) {
  // The first call hands over all of data and leaves it empty, so the second call finishes the
  // stream.
  return deflate_chunks(kGzip, [&] { return std::exchange(data, {}); });
}

std::string gzip_zeros(std::size_t size) { return deflate_zeros(kGzip, size); }

std::string zlib_zeros(std::size_t size) { return deflate_zeros(kZlib, size); }

}  // namespace sample_documents
