/*
 * Writes minimal PDFs by hand and re-encrypts PDFs through MuPDF. pdf_of numbers its objects as 1
 * catalog, 2 page tree, 3 font, then a page and its content stream for each page, then, with a
 * font file, a descriptor and the FlateDecode font stream. It then emits an xref table of byte
 * offsets and a trailer. encrypted_pdf opens the given bytes with MuPDF and writes them back
 * AES-256 encrypted with fixed user and owner passwords.
 */
#include "sample_documents/pdf_fixtures.hpp"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace documents_test {
namespace {

// A content stream that writes each line of `text` below the previous one.
std::string page_content(const std::string& text) {
  // Empty text still gets content: a stroked line, so the page has no text at all.
  if (text.empty()) return "0 0 m 100 100 l S";
  // Font F1 at 10 points with 12 points of leading, starting at (36, 756); each T* then moves down
  // one line.
  std::string content = "BT /F1 10 Tf 12 TL 36 756 Td";
  std::size_t start = 0;
  // <= lets text ending in '\n' produce a final empty "()" line: "a\n" gives "(a) Tj T* () Tj T*".
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    content += " (" + text.substr(start, end - start) + ") Tj T*";
    start = end + 1;
  }
  return content + " ET";
}

// With a font file, the font is a TrueType font embedded from it.
std::string pdf_of(const std::vector<std::string>& page_texts,
                   const std::optional<std::string>& deflated_font_file) {
  std::vector<std::string> objects;
  std::string kids;
  // Page i is object 4+2i and its content stream 5+2i. With two pages, the kids are 4 and 6, the
  // contents 5 and 7, and the descriptor and font file 8 and 9.
  std::size_t first_page = 4;
  for (std::size_t i = 0; i < page_texts.size(); ++i) {
    kids += std::to_string(first_page + 2 * i) + " 0 R ";
  }
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " +
                    std::to_string(page_texts.size()) + " >>");
  std::size_t descriptor = first_page + 2 * page_texts.size();
  // Object 3, shared by every page as /F1.
  objects.push_back(deflated_font_file
                        ? "<< /Type /Font /Subtype /TrueType /BaseFont /Embedded /FirstChar 32 "
                          "/LastChar 126 /FontDescriptor " +
                              std::to_string(descriptor) + " 0 R >>"
                        : "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (std::size_t i = 0; i < page_texts.size(); ++i) {
    std::string content = page_content(page_texts[i]);
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
        "/Resources << /Font << /F1 3 0 R >> >> /Contents " +
        std::to_string(first_page + 2 * i + 1) + " 0 R >>");
    // /Length counts the content bytes, excluding the newlines around them.
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                      "\nendstream");
  }
  if (deflated_font_file) {
    objects.push_back(
        "<< /Type /FontDescriptor /FontName /Embedded /Flags 32 /FontBBox [0 0 1000 1000] "
        "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 " +
        std::to_string(descriptor + 1) + " 0 R >>");
    // The font bytes are stored as given, so they must already be zlib-deflated, and /Length is
    // their deflated size.
    objects.push_back("<< /Filter /FlateDecode /Length " +
                      std::to_string(deflated_font_file->size()) + " >>\nstream\n" +
                      *deflated_font_file + "\nendstream");
  }
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  // Object i+1's byte offset is recorded before its text is appended, for the xref entry.
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  std::size_t xref = pdf.size();
  // Entry 0 is the free head with generation 65535; the count includes it.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[24];
    // Each entry is exactly 20 bytes: a 10-digit offset, a space, a 5-digit generation, " n" and a
    // space before the newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  // /Size also counts object 0, and startxref gives the xref table's byte offset.
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace

std::string simple_pdf(const std::vector<std::string>& page_texts) {
  return pdf_of(page_texts, std::nullopt);
}

std::string pdf_with_embedded_font(const std::vector<std::string>& page_texts,
                                   const std::string& deflated_font_file) {
  return pdf_of(page_texts, deflated_font_file);
}

std::string encrypted_pdf(const std::string& pdf) {
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  fz_stream* stream = nullptr;
  pdf_document* doc = nullptr;
  fz_buffer* buffer = nullptr;
  fz_output* out = nullptr;
  std::string result;
  // fz_var and the volatile flag keep these values valid after fz_catch is reached by a longjmp
  // out of fz_try.
  fz_var(stream);
  fz_var(doc);
  fz_var(buffer);
  fz_var(out);
  volatile bool failed = false;
  fz_try(ctx) {
    stream = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size());
    doc = pdf_open_document_with_stream(ctx, stream);
    buffer = fz_new_buffer(ctx, 4096);
    out = fz_new_output_with_buffer(ctx, buffer);
    pdf_write_options options = pdf_default_write_options;
    options.do_encrypt = PDF_ENCRYPT_AES_256;
    // -1 sets every permission bit; the document needs the user password "user-secret" to open.
    options.permissions = -1;
    std::strcpy(options.upwd_utf8, "user-secret");
    std::strcpy(options.opwd_utf8, "owner-secret");
    pdf_write_document(ctx, doc, out, &options);
    // Flushes everything into buffer before its storage is read below.
    fz_close_output(ctx, out);
  }
  fz_catch(ctx) { failed = true; }
  if (!failed) {
    unsigned char* data = nullptr;
    // The storage belongs to buffer, so it is copied into result before the buffer is dropped.
    std::size_t size = fz_buffer_storage(ctx, buffer, &data);
    result.assign(reinterpret_cast<const char*>(data), size);
  }
  // The drops run whether or not the try failed, releasing whatever was created before any error.
  fz_drop_output(ctx, out);
  fz_drop_buffer(ctx, buffer);
  pdf_drop_document(ctx, doc);
  fz_drop_stream(ctx, stream);
  fz_drop_context(ctx);
  // Thrown only after the context and every object are dropped.
  if (failed) throw std::runtime_error("could not write the encrypted PDF");
  return result;
}

}  // namespace documents_test
