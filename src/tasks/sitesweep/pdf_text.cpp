#include "tasks/sitesweep/pdf_text.hpp"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace tasks::sitesweep {
namespace {

constexpr const char* kFormatError = "PdfFormatError";
constexpr int kMaxThreads = 4;
// Each thread opens the file again; fewer pages than this are not worth it.
constexpr int kPagesPerThread = 16;
// MuPDF's cache of fonts and the like, per context; it gives memory back
// before an allocation fails, so it must stay well inside the budget.
constexpr std::size_t kStoreBytes = std::size_t{16} << 20;

// The memory every context of one document draws from.
class Budget {
 public:
  explicit Budget(std::size_t limit) : limit_(limit) {}

  bool reserve(std::size_t size) {
    if (used_.fetch_add(size) + size <= limit_) return true;
    used_.fetch_sub(size);
    exceeded_ = true;
    return false;
  }
  void release(std::size_t size) { used_.fetch_sub(size); }
  bool exceeded() const { return exceeded_; }
  std::size_t limit() const { return limit_; }

 private:
  std::size_t limit_;
  std::atomic<std::size_t> used_{0};
  std::atomic<bool> exceeded_{false};
};

// Each block starts with its size, so free() can give it back to the budget.
struct alignas(std::max_align_t) BlockHeader {
  std::size_t size;
};

void* budget_malloc(void* user, std::size_t size) {
  auto* budget = static_cast<Budget*>(user);
  if (!budget->reserve(size)) return nullptr;
  auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
  if (!header) {
    budget->release(size);
    return nullptr;
  }
  header->size = size;
  return header + 1;
}

void budget_free(void* user, void* block) {
  if (!block) return;
  BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
  static_cast<Budget*>(user)->release(header->size);
  std::free(header);
}

void* budget_realloc(void* user, void* block, std::size_t size) {
  if (!block) return budget_malloc(user, size);
  if (size == 0) {
    budget_free(user, block);
    return nullptr;
  }
  auto* budget = static_cast<Budget*>(user);
  BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
  std::size_t old_size = header->size;
  if (size > old_size && !budget->reserve(size - old_size)) return nullptr;
  auto* moved = static_cast<BlockHeader*>(std::realloc(header, sizeof(BlockHeader) + size));
  if (!moved) {
    if (size > old_size) budget->release(size - old_size);
    return nullptr;
  }
  if (size < old_size) budget->release(old_size - size);
  moved->size = size;
  return moved + 1;
}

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

// One MuPDF context and the document opened in it from the shared bytes.
struct Reader {
  fz_context* ctx = nullptr;
  fz_stream* stream = nullptr;
  pdf_document* doc = nullptr;

  Reader(std::string_view bytes, Budget& budget) {
    fz_alloc_context alloc{&budget, budget_malloc, budget_realloc, budget_free};
    ctx = fz_new_context(&alloc, nullptr, kStoreBytes);
    if (!ctx) throw std::bad_alloc();
    // Damaged files make MuPDF chatty; failures reach us as errors anyway.
    fz_set_warning_callback(ctx, ignore_message, nullptr);
    fz_set_error_callback(ctx, ignore_message, nullptr);
    try {
      guarded(ctx, "open the PDF", [&] {
        stream =
            fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        doc = pdf_open_document_with_stream(ctx, stream);
      });
    } catch (...) {
      drop();
      throw;
    }
  }
  ~Reader() { drop(); }
  void drop() {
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

std::string page_text(Reader& reader, int number) {
  fz_stext_options options{};
  options.flags =
      FZ_STEXT_PRESERVE_LIGATURES | FZ_STEXT_PRESERVE_WHITESPACE | FZ_STEXT_MEDIABOX_CLIP;
  PageText page{reader.ctx};
  guarded(reader.ctx, "read a page", [&] {
    page.page = fz_load_page(reader.ctx, &reader.doc->super, number);
    page.text = fz_new_stext_page_from_page(reader.ctx, page.page, &options);
  });
  std::string text;
  append_page_text(page.text, text);
  return text;
}

// The pages shared out among the threads, each taking the next one not taken.
struct PageQueue {
  std::vector<std::string> texts;
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;  // the first failure, set once
  std::atomic_flag error_set = ATOMIC_FLAG_INIT;

  void fail(std::exception_ptr what) {
    failed = true;
    if (!error_set.test_and_set()) error = std::move(what);
  }

  void read_pages(Reader& reader) {
    try {
      for (int number = next++; number < static_cast<int>(texts.size()) && !failed;
           number = next++) {
        texts[static_cast<std::size_t>(number)] = page_text(reader, number);
      }
    } catch (...) {
      fail(std::current_exception());
    }
  }
};

}  // namespace

std::string extract_pdf_text(std::string_view bytes, std::size_t max_memory_bytes) {
  Budget budget(max_memory_bytes);
  PageQueue queue;
  try {
    Reader reader(bytes, budget);
    if (pdf_needs_password(reader.ctx, reader.doc)) {
      throw PdfError("PdfEncryptedError", "the PDF is encrypted and needs a password");
    }
    int pages = 0;
    guarded(reader.ctx, "count the pages",
            [&] { pages = fz_count_pages(reader.ctx, &reader.doc->super); });
    queue.texts.resize(static_cast<std::size_t>(pages));

    // Plain threads, not pool work: the caller may itself be a pool thread.
    int threads = std::clamp(pages / kPagesPerThread, 1, kMaxThreads);
    std::vector<std::thread> helpers;
    for (int i = 1; i < threads; ++i) {
      try {
        helpers.emplace_back([&queue, &budget, bytes] {
          try {
            Reader own(bytes, budget);
            queue.read_pages(own);
          } catch (...) {
            queue.fail(std::current_exception());
          }
        });
      } catch (const std::system_error&) {
        break;  // fewer threads still read every page
      }
    }
    queue.read_pages(reader);
    for (auto& helper : helpers) helper.join();
  } catch (...) {
    if (!budget.exceeded()) throw;
  }
  // MuPDF swallows some failed allocations (a font it cannot load), so the
  // budget, not only an error, tells that the document asked for too much.
  if (budget.exceeded()) {
    throw PdfError("PdfTooLargeError", "reading the PDF needs more than " +
                                           std::to_string(budget.limit()) + " bytes of memory");
  }
  if (queue.error) std::rethrow_exception(queue.error);

  std::size_t total = 0;
  for (const auto& text : queue.texts) total += text.size();
  std::string joined;
  joined.reserve(total);
  for (auto& text : queue.texts) {
    joined += text;
    std::string().swap(text);
  }
  return joined;
}

}  // namespace tasks::sitesweep
