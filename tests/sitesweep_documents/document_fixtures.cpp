#include "sitesweep_documents/document_fixtures.hpp"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "tasks/sitesweep/readers.hpp"

namespace documents_test {

class LogCapture::Sink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<std::string> entries() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    auto level = spdlog::level::to_string_view(msg.level);
    entries_.push_back(std::string(level.data(), level.size()) + "|" +
                       std::string(msg.payload.data(), msg.payload.size()));
  }
  void flush_() override {}

 private:
  std::vector<std::string> entries_;
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) {
  tasks::sitesweep::module_logger()->sinks().push_back(sink_);
  spdlog::default_logger()->sinks().push_back(sink_);
}

LogCapture::~LogCapture() {
  for (auto* logger : {tasks::sitesweep::module_logger().get(), spdlog::default_logger().get()}) {
    auto& sinks = logger->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }
}

std::vector<std::string> LogCapture::entries() const { return sink_->entries(); }

std::string simple_pdf(const std::vector<std::string>& page_texts) {
  std::vector<std::string> objects;
  std::string kids;
  std::size_t first_page = 4;
  for (std::size_t i = 0; i < page_texts.size(); ++i) {
    kids += std::to_string(first_page + 2 * i) + " 0 R ";
  }
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " +
                    std::to_string(page_texts.size()) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (std::size_t i = 0; i < page_texts.size(); ++i) {
    std::string content = page_texts[i].empty()
                              ? std::string("0 0 m 100 100 l S")
                              : "BT /F1 18 Tf 72 700 Td (" + page_texts[i] + ") Tj ET";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                      "/Resources << /Font << /F1 3 0 R >> >> /Contents " +
                      std::to_string(first_page + 2 * i + 1) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                      "\nendstream");
  }
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

std::string encrypted_pdf(const std::string& pdf) {
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  fz_stream* stream = nullptr;
  pdf_document* doc = nullptr;
  fz_buffer* buffer = nullptr;
  fz_output* out = nullptr;
  std::string result;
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
    options.permissions = -1;
    std::strcpy(options.upwd_utf8, "user-secret");
    std::strcpy(options.opwd_utf8, "owner-secret");
    pdf_write_document(ctx, doc, out, &options);
    fz_close_output(ctx, out);
  }
  fz_catch(ctx) { failed = true; }
  if (!failed) {
    unsigned char* data = nullptr;
    std::size_t size = fz_buffer_storage(ctx, buffer, &data);
    result.assign(reinterpret_cast<const char*>(data), size);
  }
  fz_drop_output(ctx, out);
  fz_drop_buffer(ctx, buffer);
  pdf_drop_document(ctx, doc);
  fz_drop_stream(ctx, stream);
  fz_drop_context(ctx);
  if (failed) throw std::runtime_error("could not write the encrypted PDF");
  return result;
}

void DocumentsTest::SetUpTestSuite() {
  io_ = new asio::io_context;
  server_ = new testsupport::FixtureServer;
  browser_ = new std::unique_ptr<browser::Browser>(run(*io_, browser::Browser::launch({})));
  context_ = new std::shared_ptr<browser::BrowserContext>(
      run(*io_, (*browser_)->new_context({})));
}

void DocumentsTest::TearDownTestSuite() {
  run(*io_, [&]() -> asio::awaitable<int> {
    co_await (*browser_)->close();
    co_return 0;
  }());
  delete context_;
  delete browser_;
  delete server_;
  delete io_;
}

}  // namespace documents_test
