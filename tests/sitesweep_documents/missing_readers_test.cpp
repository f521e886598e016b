// Runs with the PDF and spreadsheet readers switched off, as a user would by
// the environment, before the module starts.
#include <gtest/gtest.h>

#include <cstdlib>

#include "sample_documents/ooxml_fixtures.hpp"
#include "sitesweep_documents/document_fixtures.hpp"
#include "tasks/sitesweep/office_handler.hpp"
#include "tasks/sitesweep/pdf_handler.hpp"
#include "tasks/sitesweep/module_log.hpp"
#include "tasks/sitesweep/readers.hpp"

namespace {

using documents_test::Json;
using testsupport::LogCapture;
using documents_test::reply;
using tasks::sitesweep::LOG_SOURCE_FILE;

// Runs during static initialization, before main and before any test probes the readers; the
// overwrite flag replaces any existing value, and the success flag is asserted in
// StartUpSeesTheSetting.
const bool kReadersSwitchedOff = [] {
  return setenv("HARVESTDESK_DISABLE_READERS", "pdf,xlsx", 1) == 0;
}();

class MissingReadersTest : public documents_test::DocumentsTest {
 protected:
  using Handler = boost::asio::awaitable<Json> (*)(std::string, browser::BrowserContext&, int);
  // Wraps either handler, passed as a plain function pointer, with a 30000 ms timeout; capturing
  // by reference holds because run_handler finishes the call before it returns.
  static Json process(Handler handler, const std::string& url) {
    return run_handler([&](browser::BrowserContext& context) -> boost::asio::awaitable<Json> {
      co_return co_await handler(url, context, 30000);
    });
  }
};

// Only the two named readers are absent; docx and pptx stay loaded.
TEST_F(MissingReadersTest, StartUpSeesTheSetting) {
  ASSERT_TRUE(kReadersSwitchedOff);
  const auto& readers = tasks::sitesweep::optional_readers();
  EXPECT_EQ(readers.pdf_reader, nullptr);
  EXPECT_EQ(readers.xlsx_reader, nullptr);
  EXPECT_NE(readers.docx_reader, nullptr);
  EXPECT_NE(readers.pptx_reader, nullptr);
}

TEST_F(MissingReadersTest, PdfIsNotDownloaded) {
  server().route("/r.pdf", reply(200, "application/pdf", "%PDF-1.4"));
  std::string url = server().url("/r.pdf");
  LogCapture log(documents_test::handler_loggers());
  Json record = process(tasks::sitesweep::process_pdf_url_async, url);
  // No request reaches the server, so the refusal happens before any download, yet the record
  // still carries the title taken from the URL.
  EXPECT_TRUE(server().requests().empty());
  EXPECT_EQ(record["error"], "MuPDF library not installed");
  EXPECT_EQ(record["body_text"], nullptr);
  EXPECT_EQ(record["content_type"], "pdf");
  EXPECT_EQ(record["title"], "r.pdf");
  EXPECT_EQ(record["emails"], Json::array());
  EXPECT_EQ(record["phones"], Json::array());
  // The start line carries the source prefix; the error line does not.
  EXPECT_EQ(log.entries(),
            (std::vector<std::string>{
                "info|" + LOG_SOURCE_FILE() + "--- process_pdf [PDF]: " + url + " ---",
                "error|Cannot process PDF, MuPDF is not installed: " + url}));
}

// The xlsx file is served with a generic type, so its kind comes from the extension; it is refused
// with content_type left as 'office_file', while a docx from the same server is still read.
TEST_F(MissingReadersTest, OnlyTheSpreadsheetKindIsRefused) {
  server().route("/t.xlsx", reply(200, "application/octet-stream", ooxml_fixtures::sample_xlsx()));
  server().route("/t.docx", reply(200, "application/octet-stream", ooxml_fixtures::sample_docx()));
  std::string url = server().url("/t.xlsx");
  LogCapture log(documents_test::handler_loggers());
  Json record = process(tasks::sitesweep::process_office_file_async, url);
  EXPECT_EQ(record["error"],
            "MissingLibraryError: hd_ooxml xlsx library is required for .xlsx files.");
  EXPECT_EQ(record["body_text"], nullptr);
  EXPECT_EQ(record["content_type"], "office_file");
  EXPECT_EQ(log.entries().back(),
            "error|Missing library for Office file processing: hd_ooxml xlsx library is "
            "required for .xlsx files.");

  Json document = process(tasks::sitesweep::process_office_file_async, server().url("/t.docx"));
  EXPECT_EQ(document["error"], nullptr);
  EXPECT_EQ(document["content_type"], "docx");
}

}  // namespace
