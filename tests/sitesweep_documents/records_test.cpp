/*
 * Unit tests for the record builders and helpers used by the document handlers. They cover the
 * fixed key order of page, document and link records, titles taken from URLs, the Office kind
 * chosen from a Content-Type, probing of optional readers from a setting string, and the module's
 * log naming. None of them needs the browser or the server.
 */
#include "tasks/sitesweep/records.hpp"

#include <gtest/gtest.h>

#include "common/json_text.hpp"
#include "sitesweep_documents/document_fixtures.hpp"
#include "tasks/sitesweep/document_title.hpp"
#include "tasks/sitesweep/office_handler.hpp"
#include "tasks/sitesweep/module_log.hpp"
#include "tasks/sitesweep/readers.hpp"

namespace {

using namespace tasks::sitesweep;

TEST(Records, BothFormsAndLinksKeepTheirKeyOrder) {
  // A page record has twelve keys, adding normalized_base_url and depth to the ten of a document
  // record; to_json_text writes them in insertion order with ', ' and ': ' separators.
  EXPECT_EQ(common::to_json_text(web_page_record("http://a/x", "http://a/x", 2)),
            "{\"original_url\": \"http://a/x\", \"normalized_base_url\": \"http://a/x\", "
            "\"depth\": 2, \"content_type\": \"html\", \"title\": null, \"body_text\": null, "
            "\"html_content\": null, \"markdown_content\": null, \"emails\": [], "
            "\"phones\": [], \"extracted_links\": [], \"error\": null}");
  EXPECT_EQ(common::to_json_text(document_record("http://a/r.pdf", "pdf", "r.pdf")),
            "{\"original_url\": \"http://a/r.pdf\", \"content_type\": \"pdf\", "
            "\"title\": \"r.pdf\", \"body_text\": null, \"html_content\": null, "
            "\"markdown_content\": null, \"emails\": [], \"phones\": [], "
            "\"extracted_links\": [], \"error\": null}");
  EXPECT_EQ(common::to_json_text(crawl_link("http://a/#top", "Top")),
            "{\"url\": \"http://a/#top\", \"text\": \"Top\"}");
}

// The title is the last path segment after percent-decoding. Query, fragment and ';' parameters
// are dropped, '+' stays literal, and a decoded slash or backslash still splits the segment.
// Malformed escapes are kept as text, and invalid or cut-short UTF-8 becomes the replacement
// character.
TEST(DocumentTitle, FileNameOfTheDecodedPath) {
  struct Case {
    const char* url;
    const char* title;
  } cases[] = {
      {"https://example.com/files/annual%20report.pdf?year=2024#p3", "annual report.pdf"},
      {"https://example.com/files/", ""},
      {"https://example.com", ""},
      {"https://example.com/a+b.pdf", "a+b.pdf"},
      {"https://example.com/%E8%B3%87%E6%96%99.pdf", "資料.pdf"},
      {"https://example.com/bad%FF.pdf", "bad\xEF\xBF\xBD.pdf"},
      {"https://example.com/cut%E8%B3.pdf", "cut\xEF\xBF\xBD.pdf"},
      {"https://example.com/dir%2Fname.pdf", "name.pdf"},
      {"https://example.com/a%5Cwin.pdf", "win.pdf"},
      {"https://example.com/odd%zz%4.pdf", "odd%zz%4.pdf"},
      {"https://example.com/doc.pdf;v=1", "doc.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(document_title(c.url), c.title) << c.url;
}

// The match is a case-insensitive search for a family word; spreadsheetml and wordprocessingml
// each win over presentationml when a string holds two, and parameters after ';' do not disturb
// the match.
TEST(GetOfficeContentType, FirstMatchingFamilyInAnyCase) {
  struct Case {
    const char* content_type;
    std::optional<std::string> kind;
  } cases[] = {
      {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"},
      {"application/vnd.openxmlformats-officedocument.SPREADSHEETML.sheet", "xlsx"},
      {"Application/Vnd.OpenXmlFormats-OfficeDocument.SpreadsheetMl.Sheet", "xlsx"},
      {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"},
      {"application/vnd.openxmlformats-officedocument.presentationml.presentation; x=1", "pptx"},
      {"spreadsheetml presentationml", "xlsx"},
      {"presentationml wordprocessingml", "docx"},
      {"application/octet-stream", std::nullopt},
      {"application/msword", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(get_office_content_type(c.content_type), c.kind) << c.content_type;
  }
}

// probe_optional_readers splits the setting at commas, trims each word and ignores unknown or
// empty ones; warnings come in the probe's order, so 'markdown,pdf' warns about pdf first.
TEST(OptionalReaders, EachMissingReaderIsAnnouncedOnceInProbeOrder) {
  struct Case {
    const char* setting;
    std::vector<std::string> warnings;
  } cases[] = {
      {"", {}},
      {"bogus, ,", {}},
      {"markdown,pdf",
       {"warning|MuPDF library not found (to use it, take 'pdf' out of "
        "HARVESTDESK_DISABLE_READERS). PDF processing will be disabled.",
        "warning|hd_markdown library not found (to use it, take 'markdown' out of "
        "HARVESTDESK_DISABLE_READERS). Markdown output will be disabled."}},
      {"transcript, xlsx,docx,pptx",
       {"warning|hd_transcript library not found (to use it, take 'transcript' out of "
        "HARVESTDESK_DISABLE_READERS). YouTube processing will be disabled.",
        "warning|hd_ooxml xlsx library not found (to use it, take 'xlsx' out of "
        "HARVESTDESK_DISABLE_READERS). Excel (.xlsx) processing will be disabled.",
        "warning|hd_ooxml docx library not found (to use it, take 'docx' out of "
        "HARVESTDESK_DISABLE_READERS). Word (.docx) processing will be disabled.",
        "warning|hd_ooxml pptx library not found (to use it, take 'pptx' out of "
        "HARVESTDESK_DISABLE_READERS). PowerPoint (.pptx) processing will be disabled."}},
  };
  for (const auto& c : cases) {
    // The capture starts before probing, since each warning is logged by the probe itself.
    testsupport::LogCapture log(documents_test::handler_loggers());
    OptionalReaders readers = probe_optional_readers(c.setting);
    EXPECT_EQ(log.entries(), c.warnings) << c.setting;
    std::string setting = c.setting;
    // A reader is expected to be present exactly when its word is absent from the setting; the
    // bogus case contains none of the words.
    auto present = [&](const char* word) { return setting.find(word) == std::string::npos; };
    EXPECT_EQ(readers.pdf_reader != nullptr, present("pdf"));
    EXPECT_EQ(readers.transcript_client != nullptr, present("transcript"));
    EXPECT_EQ(readers.xlsx_reader != nullptr, present("xlsx"));
    EXPECT_EQ(readers.docx_reader != nullptr, present("docx"));
    EXPECT_EQ(readers.pptx_reader != nullptr, present("pptx"));
    EXPECT_EQ(readers.markdown_converter != nullptr, present("markdown"));
  }
}

// Depends on the test executable's own name, which module_file_name reports and LOG_SOURCE_FILE
// wraps in brackets.
TEST(ModuleStartUp, LogPrefixNamesTheLoadedFile) {
  EXPECT_EQ(module_file_name(), "sitesweep_records_test");
  EXPECT_EQ(LOG_SOURCE_FILE(), "[sitesweep_records_test]");
  EXPECT_EQ(module_logger()->name(), "tasks.sitesweep");
}

}  // namespace
