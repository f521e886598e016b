#include "ooxml/package.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "ooxml/docx_reader.hpp"
#include "ooxml/errors.hpp"
#include "ooxml/pptx_reader.hpp"
#include "ooxml/xlsx_reader.hpp"
#include "sample_documents/ooxml_fixtures.hpp"

namespace {

using ooxml::ErrorKind;
using ooxml_fixtures::zip;

const std::string kRootRels =
    "<Relationships><Relationship Id=\"r1\" Type=\"x/officeDocument\" "
    "Target=\"word/document.xml\"/></Relationships>";

void ignore(std::string_view) {}

void read_docx(const std::string& bytes) { ooxml::read_docx_paragraphs(bytes, ignore); }

void read_pptx(const std::string& bytes) {
  ooxml::read_pptx_slides(bytes, [](const ooxml::Slide&) {});
}

void read_all_sheets(const std::string& bytes, ooxml::Limits limits = {}) {
  ooxml::Workbook workbook(bytes, limits);
  for (const auto& name : workbook.sheet_names()) workbook.for_each_row(name, [](auto&) {});
}

TEST(Package, BadInputFailsWithItsKind) {
  ooxml::Limits small{1000, 1500};
  std::string big_part(1200, 'x');
  struct Case {
    const char* name;
    std::function<void()> read;
    ErrorKind kind;
    const char* message_part;
  } cases[] = {
      {"not a zip", [] { read_docx("<html>nope</html>"); }, ErrorKind::bad_zip,
       "not a readable zip archive"},
      {"empty", [] { read_docx(""); }, ErrorKind::bad_zip, "zip"},
      {"no package relationships",
       [] {
         read_docx(zip({{"word/document.xml", "<document/>"}}));
       },
       ErrorKind::missing_part, "no main document part"},
      {"main part missing",
       [] {
         read_docx(zip({{"_rels/.rels", kRootRels}}));
       },
       ErrorKind::missing_part, "word/document.xml"},
      {"malformed XML",
       [] {
         read_docx(zip({{"_rels/.rels", kRootRels}, {"word/document.xml", "<document><body>"}}));
       },
       ErrorKind::malformed_part, "word/document.xml is not well-formed XML"},
      {"no body",
       [] {
         read_docx(zip({{"_rels/.rels", kRootRels}, {"word/document.xml", "<document/>"}}));
       },
       ErrorKind::malformed_part, "no document body"},
      {"shared string out of range",
       [] {
         read_all_sheets(ooxml_fixtures::xlsx({{"S", "<row><c t=\"s\"><v>7</v></c></row>"}}, {}));
       },
       ErrorKind::malformed_part, "shared string 7"},
      {"row number past the sheet's limit",
       [] {
         read_all_sheets(ooxml_fixtures::xlsx({{"S", "<row r=\"99999999\"/>"}}, {}));
       },
       ErrorKind::malformed_part, "row numbered 99999999"},
      {"slide without relationship",
       [] {
         read_pptx(
             zip({{"_rels/.rels",
                   "<Relationships><Relationship Id=\"r1\" Type=\"x/officeDocument\" "
                   "Target=\"ppt/presentation.xml\"/></Relationships>"},
                  {"ppt/presentation.xml",
                   "<presentation><sldIdLst><sldId r:id=\"rId9\"/></sldIdLst></presentation>"}}));
       },
       ErrorKind::malformed_part, "lists a slide without a relationship"},
      {"part over the part bound",
       [&] {
         ooxml::Package package(zip({{"big.xml", big_part}}), small);
         package.read_part("big.xml", ignore);
       },
       ErrorKind::part_too_large, "big.xml decompresses to more than 1000 bytes"},
      {"parts over the package bound",
       [&] {
         std::string archive = zip({{"a", std::string(800, 'a')}, {"b", std::string(800, 'b')}});
         ooxml::Package package(archive, small);
         package.read_part("a", ignore);
         package.read_part("b", ignore);
       },
       ErrorKind::part_too_large, "the package decompresses to more than 1500 bytes at b"},
      {"size field that lies",
       [&] {
         std::string archive =
             ooxml_fixtures::with_declared_size(ooxml_fixtures::zeros_zip("z.xml", 1 << 20), 10);
         ooxml::Package package(archive, small);
         package.read_part("z.xml", ignore);
       },
       ErrorKind::part_too_large, "z.xml decompresses to more than 1000 bytes"},
  };
  for (const auto& c : cases) {
    try {
      c.read();
      ADD_FAILURE() << c.name << ": no error";
    } catch (const ooxml::Error& error) {
      EXPECT_EQ(error.error_kind(), c.kind) << c.name << ": " << error.what();
      EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos)
          << c.name << ": " << error.what();
    }
  }
}

TEST(Package, KindNamesAreTheRecordTexts) {
  EXPECT_STREQ(ooxml::Error(ErrorKind::bad_zip, "").kind(), "BadZipFile");
  EXPECT_STREQ(ooxml::Error(ErrorKind::missing_part, "").kind(), "MissingPartError");
  EXPECT_STREQ(ooxml::Error(ErrorKind::malformed_part, "").kind(), "MalformedPartError");
  EXPECT_STREQ(ooxml::Error(ErrorKind::part_too_large, "").kind(), "PartTooLargeError");
}

TEST(Package, RelationshipTargetsResolveAgainstTheSourceFolder) {
  std::string archive =
      zip({{"ppt/slides/_rels/slide1.xml.rels",
            "<Relationships><Relationship Id=\"a\" Type=\"t/notesSlide\" "
            "Target=\"../notesSlides/n1.xml\"/><Relationship Id=\"b\" Type=\"t/image\" "
            "Target=\"/media/i.png\"/><Relationship Id=\"c\" Type=\"t/hyperlink\" "
            "Target=\"http://example.com/\" TargetMode=\"External\"/></Relationships>"}});
  ooxml::Package package(archive);
  auto rels = package.relationships("ppt/slides/slide1.xml");
  ASSERT_EQ(rels.size(), 3u);
  EXPECT_EQ(rels[0].target, "ppt/notesSlides/n1.xml");
  EXPECT_EQ(rels[1].target, "media/i.png");
  EXPECT_TRUE(rels[2].external);
  EXPECT_EQ(ooxml::find_by_type(rels, "notesSlide"), &rels[0]);
  EXPECT_EQ(ooxml::find_by_type(rels, "hyperlink"), nullptr);  // external targets are not parts
  EXPECT_TRUE(package.relationships("ppt/slides/slide2.xml").empty());
}

}  // namespace
