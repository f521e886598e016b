/*
 * Exercises process_pdf_url_async through the shared browser context and fixture server, and then
 * extract_pdf_text on its own. The handler tests compare whole records and log lines for a good
 * two-page PDF, for empty pages and for each failure kind. They also check that the semaphore
 * overload keeps no more downloads in flight than it has permits. The text tests pin page-order
 * joining and a memory limit that covers the whole document.
 */
#include "tasks/sitesweep/pdf_handler.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "common/json_text.hpp"
#include "sample_documents/compressed.hpp"
#include "sitesweep_documents/document_fixtures.hpp"
#include "tasks/sitesweep/document_download.hpp"
#include "tasks/sitesweep/pdf_text.hpp"
#include "tasks/sitesweep/module_log.hpp"

namespace {

using documents_test::Json;
using testsupport::LogCapture;
using documents_test::reply;
using tasks::sitesweep::LOG_SOURCE_FILE;
using tasks::sitesweep::MAX_DOCUMENT_BYTES;

class PdfHandlerTest : public documents_test::DocumentsTest {
 protected:
  static Json process(const std::string& url, int timeout_ms = 30000) {
    return run_handler([&](browser::BrowserContext& context) -> boost::asio::awaitable<Json> {
      co_return co_await tasks::sitesweep::process_pdf_url_async(url, context, timeout_ms);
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
  // The %20 is decoded in the title, and the query string is dropped from it.
  std::string url = server().url("/docs/two%20pages.pdf?download=1");
  LogCapture log(documents_test::handler_loggers());
  Json record = process(url);

  Json expected = Json::object();
  expected["original_url"] = url;
  expected["content_type"] = "pdf";
  expected["title"] = "two pages.pdf";
  expected["body_text"] = "Contact info@example.com\nTel 03-1234-5678";
  expected["html_content"] = nullptr;
  expected["markdown_content"] = nullptr;
  expected["emails"] = Json::array({"info@example.com"});
  expected["phones"] = Json::array({"03-1234-5678"});
  expected["extracted_links"] = Json::array();
  expected["error"] = nullptr;
  EXPECT_EQ(common::to_json_text(record), common::to_json_text(expected));
  // text is 42 characters (25 for the first line, 17 for the second); the log reports that raw
  // count, while body_text has 41 because the last newline is dropped.
  EXPECT_EQ(log.entries(),
            (std::vector<std::string>{
                "info|" + LOG_SOURCE_FILE() + "--- process_pdf [PDF]: " + url + " ---",
                "info|" + LOG_SOURCE_FILE() + "Successfully downloaded PDF in-memory: " + url,
                "info|" + LOG_SOURCE_FILE() + "Extracted " + std::to_string(text.size()) +
                    " chars from PDF: " + url}));
}

// Empty text is not an error: the record keeps a null error and an empty body.
TEST_F(PdfHandlerTest, PagesWithoutTextGiveAnEmptyBody) {
  server().route("/blank.pdf", reply(200, kPdfType, documents_test::simple_pdf({"", ""})));
  std::string url = server().url("/blank.pdf");
  LogCapture log(documents_test::handler_loggers());
  Json record = process(url);
  EXPECT_EQ(record["body_text"], "");
  EXPECT_EQ(record["error"], nullptr);
  EXPECT_EQ(log.entries().back(),
            "info|" + LOG_SOURCE_FILE() + "Extracted 0 chars from PDF: " + url);
}

TEST_F(PdfHandlerTest, FailuresBecomeTheRecordsError) {
  std::string pdf = documents_test::simple_pdf({"secret text"});
  server().route("/missing.pdf", reply(404, "text/html", "gone"));
  // Served as HTML but still parsed, so the failure is a format error rather than a refusal by
  // Content-Type.
  server().route("/page.pdf", reply(200, "text/html", "<html><body>hi</body></html>"));
  // Only the first 40 bytes are served, and just the 'cannot' prefix of the message is fixed.
  server().route("/damaged.pdf", reply(200, kPdfType, pdf.substr(0, 40)));
  server().route("/locked.pdf", reply(200, kPdfType, documents_test::encrypted_pdf(pdf)));
  server().route("/slow.pdf", reply(200, kPdfType, pdf, testsupport::kNever));
  // One byte beyond MAX_DOCUMENT_BYTES once inflated and sent gzip-encoded, so the download stops
  // with an error naming the limit.
  auto bomb = reply(200, kPdfType, sample_documents::gzip_zeros(MAX_DOCUMENT_BYTES + 1));
  bomb.headers = {{"Content-Encoding", "gzip"}};
  server().route("/bomb.pdf", bomb);
  struct Case {
    const char* path;
    const char* error;
    const char* body_prefix;
    int timeout_ms = 30000;
  } cases[] = {
      {"/missing.pdf", "PDFProcessingError: Error",
       "Error processing PDF: Failed to fetch PDF, status code: 404"},
      {"/page.pdf", "PDFProcessingError: PdfFormatError",
       "Error processing PDF: cannot open the PDF"},
      {"/damaged.pdf", "PDFProcessingError: PdfFormatError", "Error processing PDF: cannot"},
      {"/locked.pdf", "PDFProcessingError: PdfEncryptedError",
       "Error processing PDF: the PDF is encrypted"},
      {"/slow.pdf", "PDFProcessingError: TimeoutError", "Error processing PDF: Timeout 500ms", 500},
      {"/bomb.pdf", "PDFProcessingError: Error",
       "Error processing PDF: Response body larger than 268435456 bytes at "},
  };
  for (const auto& c : cases) {
    std::string url = server().url(c.path);
    LogCapture log(documents_test::handler_loggers());
    Json record = process(url, c.timeout_ms);
    EXPECT_EQ(record["error"], c.error) << c.path;
    EXPECT_EQ(record["body_text"].get<std::string>().rfind(c.body_prefix, 0), 0u)
        << c.path << ": " << record["body_text"];
    // Unlike the Office handler, content_type is 'pdf' in every failure.
    EXPECT_EQ(record["content_type"], "pdf");
    EXPECT_EQ(record["emails"], Json::array());
    EXPECT_EQ(record["phones"], Json::array());
    EXPECT_EQ(record.size(), 10u);
    // 22 is the length of 'Error processing PDF: '.
    std::string message = record["body_text"].get<std::string>().substr(22);
    // Asserted first so back() is never called on an empty list.
    ASSERT_FALSE(log.entries().empty());
    EXPECT_EQ(log.entries().back().rfind("error|Failed to process PDF " + url + ": " + message, 0),
              0u)
        << log.entries().back();
  }
}

// Uses the overload that takes a semaphore; both calls share it and are awaited together, once
// with one permit and once with two.
TEST_F(PdfHandlerTest, HoldsOnePermitOfTheSemaphoreItIsGiven) {
  for (std::size_t permits : {1, 2}) {
    testsupport::FixtureServer local;
    // Slow answers, to catch downloads beyond the permits; with two permits the two
    // wait for each other, so both are seen in use.
    auto both_arrived = permits > 1 ? std::make_shared<testsupport::Gate>(2) : nullptr;
    for (const char* path : {"/a.pdf", "/b.pdf"}) {
      // The 300 ms delay keeps each download open long enough for a second one to overlap if the
      // permits allow it.
      auto answer =
          reply(200, kPdfType, documents_test::simple_pdf({path}), std::chrono::milliseconds(300));
      // With one permit no gate is set, since the second request cannot arrive while the first
      // holds the only permit.
      answer.gate = both_arrived;
      local.route(path, answer);
    }
    std::string first = local.url("/a.pdf"), second = local.url("/b.pdf");
    run_handler([&](browser::BrowserContext& context) -> boost::asio::awaitable<Json> {
      common::Semaphore semaphore(permits);
      std::vector<boost::asio::awaitable<Json>> calls;
      calls.push_back(tasks::sitesweep::process_pdf_url_async(first, context, semaphore, 30000));
      calls.push_back(tasks::sitesweep::process_pdf_url_async(second, context, semaphore, 30000));
      for (const auto& outcome : co_await common::gather(std::move(calls))) {
        EXPECT_EQ(outcome.value["error"], nullptr);
      }
      // Every permit is back once both calls finish, so each call releases what it took.
      EXPECT_EQ(semaphore.available(), permits);
      co_return Json();
    });
    // The server's peak of simultaneous requests equals the permits: never more than that, and
    // with two permits both are in use.
    EXPECT_EQ(local.max_concurrent(), static_cast<int>(permits));
  }
}

// Each page's text ends with its own newline and nothing is added between pages, so three pages
// give one\ntwo\nthree\n.
TEST(PdfText, PageTextsAreJoinedInPageOrderWithNothingBetween) {
  // Enough pages for the reader's own threads.
  std::vector<std::string> many;
  std::string many_text;
  for (int n = 1; n <= 70; ++n) {
    many.push_back("page " + std::to_string(n));
    many_text += "page " + std::to_string(n) + "\n";
  }
  struct Case {
    std::vector<std::string> pages;
    std::string text;
  } cases[] = {
      {{"one", "two", "three"}, "one\ntwo\nthree\n"},
      {many, many_text},
  };
  for (const auto& c : cases) {
    // The 70-page case must still come back in page order.
    EXPECT_EQ(tasks::sitesweep::extract_pdf_text(documents_test::simple_pdf(c.pages)), c.text);
  }
}

// The font inflates to 32 MiB, so a 128 MiB limit fits and 16 MiB does not; the many-page case
// shows the limit counts the whole document even when pages are read on several threads.
TEST(PdfText, MemoryIsBoundedPerDocument) {
  // A font stream of 32 MiB that is a few kilobytes in the file.
  std::string font = sample_documents::zlib_zeros(std::size_t{32} << 20);
  std::vector<std::string> many(70, "text");
  struct Case {
    const char* name;
    std::vector<std::string> pages;
    std::size_t limit;
    bool fits;
  } cases[] = {
      {"one page within the limit", {"text"}, std::size_t{128} << 20, true},
      {"one page over the limit", {"text"}, std::size_t{16} << 20, false},
      {"pages on several threads over the limit", many, std::size_t{16} << 20, false},
  };
  for (const auto& c : cases) {
    std::string pdf = documents_test::pdf_with_embedded_font(c.pages, font);
    // A case that should not fit fails through EXPECT_TRUE when no exception comes.
    try {
      tasks::sitesweep::extract_pdf_text(pdf, c.limit);
      EXPECT_TRUE(c.fits) << c.name;
    } catch (const tasks::sitesweep::PdfError& error) {
      EXPECT_FALSE(c.fits) << c.name << ": " << error.what();
      EXPECT_STREQ(error.kind(), "PdfTooLargeError") << c.name;
      // The message states the limit in bytes, e.g. 16777216 for 16 MiB.
      EXPECT_EQ(error.what(),
                "reading the PDF needs more than " + std::to_string(c.limit) + " bytes of memory");
    }
  }
}

}  // namespace
