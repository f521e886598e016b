#include "tasks/sitesweep/pdf_handler.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "common/json_text.hpp"
#include "sitesweep_documents/document_fixtures.hpp"
#include "tasks/sitesweep/pdf_text.hpp"
#include "tasks/sitesweep/module_log.hpp"
#include "utils/contactscan/contactscan.hpp"

namespace {

using documents_test::Json;
using documents_test::LogCapture;
using documents_test::reply;
using tasks::sitesweep::LOG_SOURCE_FILE;

class PdfHandlerTest : public documents_test::DocumentsTest {
 protected:
  static Json process(const std::string& url, int timeout_ms = 5000) {
    return run_handler([&](browser::BrowserContext& context) -> boost::asio::awaitable<Json> {
      common::Semaphore semaphore(1);
      co_return co_await tasks::sitesweep::process_pdf_url_async(url, context, semaphore,
                                                                 timeout_ms);
    });
  }
};

const std::string kPdfType = "application/pdf";

TEST_F(PdfHandlerTest, ReadsEveryPageAndFindsContacts) {
  std::string text = "Contact info@example.com\nTel 03-1234-5678\n";
  server().route(
      "/docs/two%20pages.pdf",
      reply(200, kPdfType,
            documents_test::simple_pdf({"Contact info@example.com", "Tel 03-1234-5678"})));
  std::string url = server().url("/docs/two%20pages.pdf?download=1");
  LogCapture log;
  Json record = process(url);

  Json expected = Json::object();
  expected["original_url"] = url;
  expected["content_type"] = "pdf";
  expected["title"] = "two pages.pdf";
  expected["body_text"] = "Contact info@example.com\nTel 03-1234-5678";
  expected["html_content"] = nullptr;
  expected["markdown_content"] = nullptr;
  expected["emails"] = utils::contactscan::find_emails(text);
  expected["phones"] = utils::contactscan::find_phones(text);
  expected["extracted_links"] = Json::array();
  expected["error"] = nullptr;
  EXPECT_EQ(common::to_json_text(record), common::to_json_text(expected));
  EXPECT_EQ(record["emails"], Json::array({"info@example.com"}));
  EXPECT_FALSE(record["phones"].empty());
  EXPECT_EQ(log.entries(),
            (std::vector<std::string>{
                "info|" + LOG_SOURCE_FILE() + "--- process_pdf [PDF]: " + url + " ---",
                "info|" + LOG_SOURCE_FILE() + "Successfully downloaded PDF in-memory: " + url,
                "info|" + LOG_SOURCE_FILE() + "Extracted " + std::to_string(text.size()) +
                    " chars from PDF: " + url}));
}

TEST_F(PdfHandlerTest, PagesWithoutTextGiveAnEmptyBody) {
  server().route("/blank.pdf", reply(200, kPdfType, documents_test::simple_pdf({"", ""})));
  std::string url = server().url("/blank.pdf");
  LogCapture log;
  Json record = process(url);
  EXPECT_EQ(record["body_text"], "");
  EXPECT_EQ(record["error"], nullptr);
  EXPECT_EQ(log.entries().back(),
            "info|" + LOG_SOURCE_FILE() + "Extracted 0 chars from PDF: " + url);
}

TEST_F(PdfHandlerTest, FailuresBecomeTheRecordsError) {
  std::string pdf = documents_test::simple_pdf({"secret text"});
  server().route("/missing.pdf", reply(404, "text/html", "gone"));
  server().route("/page.pdf", reply(200, "text/html", "<html><body>hi</body></html>"));
  server().route("/damaged.pdf", reply(200, kPdfType, pdf.substr(0, 40)));
  server().route("/locked.pdf", reply(200, kPdfType, documents_test::encrypted_pdf(pdf)));
  server().route("/slow.pdf", reply(200, kPdfType, pdf, std::chrono::milliseconds(3000)));
  struct Case {
    const char* path;
    const char* error;
    const char* body_prefix;
  } cases[] = {
      {"/missing.pdf", "PDFProcessingError: Error",
       "Error processing PDF: Failed to fetch PDF, status code: 404"},
      {"/page.pdf", "PDFProcessingError: PdfFormatError",
       "Error processing PDF: cannot open the PDF"},
      {"/damaged.pdf", "PDFProcessingError: PdfFormatError", "Error processing PDF: cannot"},
      {"/locked.pdf", "PDFProcessingError: PdfEncryptedError",
       "Error processing PDF: the PDF is encrypted"},
      {"/slow.pdf", "PDFProcessingError: TimeoutError", "Error processing PDF: Timeout 500ms"},
  };
  for (const auto& c : cases) {
    std::string url = server().url(c.path);
    LogCapture log;
    Json record = process(url, 500);
    EXPECT_EQ(record["error"], c.error) << c.path;
    EXPECT_EQ(record["body_text"].get<std::string>().rfind(c.body_prefix, 0), 0u)
        << c.path << ": " << record["body_text"];
    EXPECT_EQ(record["content_type"], "pdf");
    EXPECT_EQ(record["emails"], Json::array());
    EXPECT_EQ(record["phones"], Json::array());
    EXPECT_EQ(record.size(), 10u);
    std::string message = record["body_text"].get<std::string>().substr(22);
    ASSERT_FALSE(log.entries().empty());
    EXPECT_EQ(log.entries().back().rfind("error|Failed to process PDF " + url + ": " + message, 0),
              0u)
        << log.entries().back();
  }
}

TEST(PdfText, PageTextsAreJoinedWithNothingBetween) {
  EXPECT_EQ(tasks::sitesweep::extract_pdf_text(documents_test::simple_pdf({"one", "two", "three"})),
            "one\ntwo\nthree\n");
}

}  // namespace
