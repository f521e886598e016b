#pragma once

// Plain text of a PDF held in memory, read with MuPDF.

#include <string>
#include <string_view>

#include "common/errors.hpp"

namespace tasks::sitesweep {

// A PDF that cannot be read. Kinds: "PdfFormatError" (not a PDF, or damaged
// past repair), "PdfEncryptedError" (needs a password).
class PdfError : public common::NamedError {
 public:
  PdfError(const char* kind, const std::string& message) : NamedError(message), kind_(kind) {}
  const char* kind() const noexcept override { return kind_; }

 private:
  const char* kind_;
};

// The plain text of every page in page order, joined with nothing between
// pages; each text line ends with "\n". Reads `bytes` in place and writes no
// file. Throws PdfError, or std::bad_alloc when MuPDF runs out of memory.
// Safe to call from several threads at once (each call has its own MuPDF context).
std::string extract_pdf_text(std::string_view bytes);

}  // namespace tasks::sitesweep
