#pragma once

// Plain text of a PDF held in memory, read with MuPDF.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/errors.hpp"

namespace tasks::sitesweep {

// A PDF that cannot be read. Kinds: "PdfFormatError" (not a PDF, or damaged
// past repair), "PdfEncryptedError" (needs a password), "PdfTooLargeError"
// (reading it needs more memory than it may have).
class PdfError : public common::NamedError {
 public:
  PdfError(const char* kind, const std::string& message) : NamedError(message), kind_(kind) {}
  const char* kind() const noexcept override { return kind_; }

 private:
  const char* kind_;
};

// What MuPDF may allocate for one document, all its threads together:
// compressed streams inside a PDF (fonts, say) can inflate far past the file.
inline constexpr std::size_t PDF_MEMORY_LIMIT = std::size_t{512} << 20;

// The plain text of every page in page order, joined with nothing between
// pages; each text line ends with "\n". Reads `bytes` in place and writes no
// file. A large document is read on up to four threads of its own, each with
// its own MuPDF context, so the caller may be a pool thread. Throws PdfError,
// or std::bad_alloc when the system runs out of memory. Safe to call from
// several threads at once.
std::string extract_pdf_text(std::string_view bytes,
                             std::size_t max_memory_bytes = PDF_MEMORY_LIMIT);

}  // namespace tasks::sitesweep
