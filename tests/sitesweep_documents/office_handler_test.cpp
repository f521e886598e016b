/*
 * Drives process_office_file_async against the shared fixture server and checks the whole record
 * and its log entries. Successful cases show that the kind is taken from the Content-Type first
 * and from the URL extension second. Unsupported types are downloaded before being refused.
 * Download, archive, size and timeout failures all end up in the record's error and body_text
 * fields.
 */
#include "tasks/sitesweep/office_handler.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "common/json_text.hpp"
#include "sample_documents/ooxml_fixtures.hpp"
#include "sitesweep_documents/document_fixtures.hpp"
#include "tasks/sitesweep/module_log.hpp"

namespace {

using documents_test::Json;
using testsupport::LogCapture;
using documents_test::reply;
using tasks::sitesweep::LOG_SOURCE_FILE;

const std::string kXlsxType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
const std::string kPptxType =
    "application/vnd.openxmlformats-officedocument.presentationml.presentation";
// A type that names no Office family, so the extension decides the kind.
const std::string kGeneric = "application/octet-stream";

// Expected raw extraction of the sample fixtures; the record's body is this text with trailing
// newlines and spaces removed, while the log counts the untrimmed length.
const std::string kXlsxText =
    "Name Joined \nAda Lovelace 2024-01-15 42 True \n\ninline 0.25  \nsum 3.5 \n";
const std::string kDocxText = "First paragraph\nTab\tand\nbreak link\n\nmail info@example.com\n";
const std::string kPptxText =
    "--- Slide 1 ---\nTitle one\nLine a\nLine b\n\n--- Notes for Slide 1 ---\nSpeaker notes\n\n"
    "--- Slide 2 ---\n\n--- Slide 3 ---\nLast\n";

class OfficeHandlerTest : public documents_test::DocumentsTest {
 protected:
  static Json process(const std::string& url, int timeout_ms = 30000) {
    return run_handler([&](browser::BrowserContext& context) -> boost::asio::awaitable<Json> {
      co_return co_await tasks::sitesweep::process_office_file_async(url, context, timeout_ms);
    });
  }
};

TEST_F(OfficeHandlerTest, ReadsEachKindByContentTypeOrExtension) {
  server().route("/files/book.xlsx", reply(200, kXlsxType, ooxml_fixtures::sample_xlsx()));
  // The upper-case extension is still matched, and the extension-less /files/deck is recognised
  // from its content type alone.
  server().route("/files/REPORT.XLSX", reply(200, kGeneric, ooxml_fixtures::sample_xlsx()));
  server().route("/files/letter.docx", reply(200, kGeneric, ooxml_fixtures::sample_docx()));
  server().route("/files/deck", reply(200, kPptxType, ooxml_fixtures::sample_pptx()));
  // The content type wins over the extension.
  server().route("/files/named.docx", reply(200, kXlsxType, ooxml_fixtures::sample_xlsx()));
  struct Case {
    const char* path;
    const char* kind;
    const std::string& text;
    const char* title;
  } cases[] = {
      {"/files/book.xlsx", "xlsx", kXlsxText, "book.xlsx"},
      {"/files/REPORT.XLSX", "xlsx", kXlsxText, "REPORT.XLSX"},
      {"/files/letter.docx", "docx", kDocxText, "letter.docx"},
      {"/files/deck", "pptx", kPptxText, "deck"},
      {"/files/named.docx", "xlsx", kXlsxText, "named.docx"},
  };
  for (const auto& c : cases) {
    std::string url = server().url(c.path);
    // A new capture per case keeps each case's three entries separate.
    LogCapture log(documents_test::handler_loggers());
    Json record = process(url);
    Json expected = Json::object();
    expected["original_url"] = url;
    expected["content_type"] = c.kind;
    expected["title"] = c.title;
    // find_last_not_of gives the last kept character, e.g. kXlsxText ends in 'sum 3.5 \n' and is
    // cut right after '3.5'.
    expected["body_text"] = c.text.substr(0, c.text.find_last_not_of("\n ") + 1);
    expected["html_content"] = nullptr;
    expected["markdown_content"] = nullptr;
    // Only the Word sample contains an address.
    expected["emails"] = c.text == kDocxText ? Json::array({"info@example.com"}) : Json::array();
    expected["phones"] = Json::array();
    expected["extracted_links"] = Json::array();
    expected["error"] = nullptr;
    // Comparing serialized text also checks key order and that no extra key appears.
    EXPECT_EQ(common::to_json_text(record), common::to_json_text(expected)) << c.path;
    EXPECT_EQ(
        log.entries(),
        (std::vector<std::string>{
            "info|" + LOG_SOURCE_FILE() + " --- process_office [OFFICE]: " + url + " ---",
            "info|" + LOG_SOURCE_FILE() + "Successfully downloaded Office file in-memory: " + url,
            "info|" + LOG_SOURCE_FILE() + "Extracted " + std::to_string(c.text.size()) +
                " chars from " + c.kind + " file: " + url}))
        << c.path;
  }
}

// Each URL gets exactly one request although the kind is rejected, so the body is fetched before
// the type is judged; the '.docx' in the query does not count as an extension.
TEST_F(OfficeHandlerTest, UnsupportedKindIsDownloadedThenRefused) {
  server().route("/dl", reply(200, "text/plain; charset=utf-8", "hello"));
  server().route("/noext/", reply(200, "", "hello"));
  struct Case {
    const char* path;
    const char* error;
  } cases[] = {
      {"/dl?file=report.docx", "Unsupported Office Content-Type: text/plain; charset=utf-8"},
      {"/noext/", "Unsupported Office Content-Type: "},
  };
  for (const auto& c : cases) {
    std::string url = server().url(c.path);
    // The server is shared by the whole binary, so the count is taken relative to the start of
    // each case.
    std::size_t requests_before = server().requests().size();
    LogCapture log(documents_test::handler_loggers());
    Json record = process(url);
    EXPECT_EQ(server().requests().size(), requests_before + 1);
    EXPECT_EQ(record["error"], c.error);
    EXPECT_EQ(record["body_text"], nullptr);
    EXPECT_EQ(record["content_type"], "office_file");
    EXPECT_EQ(record["emails"], Json::array());
    EXPECT_EQ(log.entries().back(), std::string("warning|") + c.error);
  }
}

TEST_F(OfficeHandlerTest, FailuresBecomeTheRecordsError) {
  // A zip whose document part inflates to 300 MiB of zeros, above the 268435456-byte (256 MiB)
  // limit named in the expected message.
  std::string bomb = ooxml_fixtures::zip_with_zeros(
      {{"_rels/.rels",
        "<Relationships><Relationship Id=\"r1\" Type=\"x/officeDocument\" "
        "Target=\"word/document.xml\"/></Relationships>"}},
      "word/document.xml", std::size_t{300} << 20);
  server().route("/forbidden.docx", reply(403, "text/html", "no"));
  server().route("/broken.xlsx", reply(200, kXlsxType, "not a zip at all"));
  server().route("/bomb.docx", reply(200, kGeneric, bomb));
  server().route("/slow.pptx", reply(200, kPptxType, "x", testsupport::kNever));
  struct Case {
    const char* path;
    const char* content_type;
    const char* error;
    const char* body_prefix;
    int timeout_ms = 30000;
  } cases[] = {
      {"/forbidden.docx", "office_file", "OfficeProcessingError: Error",
       "Error processing Office file: Failed to fetch Office file, status: 403"},
      {"/broken.xlsx", "xlsx", "OfficeProcessingError: BadZipFile",
       "Error processing Office file: not a readable zip archive"},
      {"/bomb.docx", "docx", "OfficeProcessingError: PartTooLargeError",
       "Error processing Office file: word/document.xml decompresses to more than 268435456 bytes"},
      {"/slow.pptx", "office_file", "OfficeProcessingError: TimeoutError",
       "Error processing Office file: Timeout 500ms", 500},
  };
  // content_type stays 'office_file' when no body arrives (403 or timeout) and becomes the kind
  // once bytes are read, as for the broken xlsx and the oversized docx.
  for (const auto& c : cases) {
    std::string url = server().url(c.path);
    LogCapture log(documents_test::handler_loggers());
    Json record = process(url, c.timeout_ms);
    EXPECT_EQ(record["content_type"], c.content_type) << c.path;
    EXPECT_EQ(record["error"], c.error) << c.path;
    // rfind from position 0 only tests for a prefix.
    EXPECT_EQ(record["body_text"].get<std::string>().rfind(c.body_prefix, 0), 0u)
        << c.path << ": " << record["body_text"];
    // Failed records keep the same ten keys as a successful document record.
    EXPECT_EQ(record.size(), 10u);
    // 30 is the length of 'Error processing Office file: ', so message is the bare error text that
    // must follow the URL in the last error log line.
    std::string message = record["body_text"].get<std::string>().substr(30);
    EXPECT_EQ(log.entries().back().rfind(
                  "error|Failed to process Office file " + url + ": " + message, 0),
              0u)
        << log.entries().back();
  }
}

}  // namespace
