#include "tasks/sitesweep/pdf_text.hpp"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <new>

namespace tasks::sitesweep {
namespace {

constexpr const char* kFormatError = "PdfFormatError";

// Turns the MuPDF error just caught into a C++ exception.
[[noreturn]] void throw_caught(fz_context* ctx, const char* doing) {
  if (fz_caught(ctx) == FZ_ERROR_MEMORY) throw std::bad_alloc();
  throw PdfError(kFormatError, std::string("cannot ") + doing + ": " + fz_caught_message(ctx));
}

// Runs `step` under MuPDF's error handling. MuPDF unwinds with longjmp, so
// `step` may only call MuPDF and store plain pointers; kept out of line so
// that the caller's variables never live in the frame that calls setjmp.
template <class Step>
[[gnu::noinline]] void guarded(fz_context* ctx, const char* doing, Step&& step) {
  fz_try(ctx) { step(); }
  fz_catch(ctx) { throw_caught(ctx, doing); }
}

void ignore_message(void*, const char*) {}

// Owns one MuPDF context and the document opened in it.
struct Reader {
  fz_context* ctx = nullptr;
  fz_stream* stream = nullptr;
  pdf_document* doc = nullptr;

  Reader() {
    ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx) throw std::bad_alloc();
    // Damaged files make MuPDF chatty; failures reach us as errors anyway.
    fz_set_warning_callback(ctx, ignore_message, nullptr);
    fz_set_error_callback(ctx, ignore_message, nullptr);
  }
  ~Reader() {
    pdf_drop_document(ctx, doc);
    fz_drop_stream(ctx, stream);
    fz_drop_context(ctx);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
};

struct PageText {
  fz_context* ctx;
  fz_page* page = nullptr;
  fz_stext_page* text = nullptr;
  ~PageText() {
    fz_drop_stext_page(ctx, text);
    fz_drop_page(ctx, page);
  }
};

void append_page_text(const fz_stext_page* page, std::string& out) {
  char utf8[FZ_UTFMAX];
  for (const fz_stext_block* block = page->first_block; block; block = block->next) {
    if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (const fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
      for (const fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
        out.append(utf8, static_cast<std::size_t>(fz_runetochar(utf8, ch->c)));
      }
      out += '\n';
    }
  }
}

}  // namespace

std::string extract_pdf_text(std::string_view bytes) {
  Reader reader;
  fz_context* ctx = reader.ctx;
  guarded(ctx, "open the PDF", [&] {
    reader.stream =
        fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    reader.doc = pdf_open_document_with_stream(ctx, reader.stream);
  });
  if (pdf_needs_password(ctx, reader.doc)) {
    throw PdfError("PdfEncryptedError", "the PDF is encrypted and needs a password");
  }
  int pages = 0;
  guarded(ctx, "count the pages", [&] { pages = fz_count_pages(ctx, &reader.doc->super); });

  fz_stext_options options{};
  options.flags =
      FZ_STEXT_PRESERVE_LIGATURES | FZ_STEXT_PRESERVE_WHITESPACE | FZ_STEXT_MEDIABOX_CLIP;
  std::string text;
  for (int number = 0; number < pages; ++number) {
    PageText page{ctx};
    guarded(ctx, "read a page", [&] {
      page.page = fz_load_page(ctx, &reader.doc->super, number);
      page.text = fz_new_stext_page_from_page(ctx, page.page, &options);
    });
    append_page_text(page.text, text);
  }
  return text;
}

}  // namespace tasks::sitesweep
