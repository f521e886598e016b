#include <gtest/gtest.h>

#include "ooxml/docx_reader.hpp"
#include "ooxml/pptx_reader.hpp"
#include "ooxml/xlsx_reader.hpp"
#include "sample_documents/ooxml_fixtures.hpp"

namespace {

using Row = ooxml::Workbook::Row;
using Sheet = std::vector<Row>;

std::vector<Sheet> read_sheets(ooxml::Workbook& workbook) {
  std::vector<Sheet> sheets;
  for (const auto& name : workbook.sheet_names()) {
    sheets.emplace_back();
    workbook.for_each_row(name, [&](const Row& row) { sheets.back().push_back(row); });
  }
  return sheets;
}

TEST(XlsxReader, SheetsInWorkbookOrderWithEveryKindOfCell) {
  std::string bytes = ooxml_fixtures::sample_xlsx();
  ooxml::Workbook workbook(bytes);
  EXPECT_EQ(workbook.sheet_names(), (std::vector<std::string>{"People", "Totals"}));
  std::vector<Sheet> expected = {
      {{"Name", "Joined"},
       {"Ada Lovelace", "2024-01-15", "42", std::nullopt, "True"},
       {},  // row 3 is not in the file
       {"inline", "0.25", ""}},
      {{"sum", "3.5"}},
  };
  EXPECT_EQ(read_sheets(workbook), expected);
}

TEST(XlsxReader, CellsComeInColumnOrderAndUncalculatedFormulasAreEmpty) {
  std::string bytes = ooxml_fixtures::xlsx(
      {{"S",
        "<row><c r=\"C1\"><v>3</v></c><c r=\"A1\"><v>1</v></c>"
        "<c r=\"B1\"><f>A1+1</f></c><c r=\"D1\" t=\"str\"><f>\"x\"</f><v>x</v></c>"
        "<c r=\"E1\" t=\"e\"><v>#DIV/0!</v></c><c r=\"F1\" t=\"b\"><v>0</v></c></row>"}},
      {});
  ooxml::Workbook workbook(bytes);
  EXPECT_EQ(read_sheets(workbook),
            (std::vector<Sheet>{{{"1", std::nullopt, "3", "x", "#DIV/0!", "False"}}}));
}

std::vector<std::string> docx_paragraphs(const std::string& bytes) {
  std::vector<std::string> paragraphs;
  ooxml::read_docx_paragraphs(bytes, [&](std::string_view text) { paragraphs.emplace_back(text); });
  return paragraphs;
}

TEST(DocxReader, BodyParagraphsOnlyWithTabsAndBreaks) {
  EXPECT_EQ(docx_paragraphs(ooxml_fixtures::sample_docx()),
            (std::vector<std::string>{"First paragraph", "Tab\tand\nbreak link", "",
                                      "mail info@example.com"}));
}

TEST(DocxReader, DeletedTextAndTextBoxesAreNotParagraphText) {
  std::string body =
      "<w:p><w:r><w:t>kept</w:t></w:r><w:del><w:r><w:delText>gone</w:delText></w:r></w:del>"
      "<w:ins><w:r><w:t> added</w:t></w:r></w:ins>"
      "<w:r><w:drawing><w:txbxContent><w:p><w:r><w:t>box</w:t></w:r></w:p></w:txbxContent>"
      "</w:drawing></w:r></w:p>";
  EXPECT_EQ(docx_paragraphs(ooxml_fixtures::docx(body)), (std::vector<std::string>{"kept added"}));
}

TEST(DocxReader, TextLongerThanOneInflatedPieceComesWhole) {
  // Parts are inflated and parsed 64 KiB at a time; three-byte characters
  // make pieces end inside a character as well as inside the text.
  std::string long_text;
  while (long_text.size() < 200 * 1024) long_text += "連絡先 info@example.jp ";
  EXPECT_EQ(docx_paragraphs(ooxml_fixtures::docx(ooxml_fixtures::paragraph(long_text) +
                                                 ooxml_fixtures::paragraph("after"))),
            (std::vector<std::string>{long_text, "after"}));
}

TEST(PptxReader, SlidesInOrderDirectShapesAndNotes) {
  std::vector<ooxml::Slide> slides;
  ooxml::read_pptx_slides(ooxml_fixtures::sample_pptx(),
                          [&](const ooxml::Slide& slide) { slides.push_back(slide); });
  ASSERT_EQ(slides.size(), 3u);
  EXPECT_EQ(slides[0].shape_texts, (std::vector<std::string>{"Title one", "Line a\nLine b"}));
  EXPECT_EQ(slides[0].notes_text, "Speaker notes");
  EXPECT_EQ(slides[1].shape_texts, (std::vector<std::string>{""}));
  EXPECT_EQ(slides[1].notes_text, std::nullopt);
  EXPECT_EQ(slides[2].shape_texts, (std::vector<std::string>{"Last"}));
  EXPECT_EQ(slides[2].notes_text, "");
}

}  // namespace
