/*
 * Builds Office Open XML packages as in-memory zip archives with libzip. write_zip opens an
 * archive over a growable buffer source, lets a callback add entries, closes the archive to write
 * them, and reads the finished bytes back. xlsx, docx and pptx assemble part lists (relationship
 * files, main part, per-sheet or per-slide parts) and pass them to zip. zip_with_zeros adds a
 * streamed all-zero entry, and with_declared_size patches size fields in finished bytes. The
 * sample_* functions fix the content the tests share.
 */
#include "sample_documents/ooxml_fixtures.hpp"

#include <zip.h>

#include <cstring>
#include <stdexcept>

namespace ooxml_fixtures {
namespace {

constexpr const char* kRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kDocRelNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kSheetNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kWordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* kPresNs = "http://schemas.openxmlformats.org/presentationml/2006/main";
constexpr const char* kDrawNs = "http://schemas.openxmlformats.org/drawingml/2006/main";

// Ids run rId1, rId2, … in list order; the workbook's and presentation's r:id attributes rely on
// this numbering. Each type is appended to the officeDocument relationships namespace after a
// slash.
std::string rels(const std::vector<std::pair<std::string, std::string>>& targets_by_type) {
  std::string xml =
      std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"") + kRelNs +
      "\">";
  int id = 1;
  for (const auto& [type, target] : targets_by_type) {
    xml += "<Relationship Id=\"rId" + std::to_string(id++) + "\" Type=\"" + kDocRelNs + "/" + type +
           "\" Target=\"" + target + "\"/>";
  }
  return xml + "</Relationships>";
}

// Finds the size by seeking to the end, then reads the whole source into one string.
std::string read_all(zip_source_t* source) {
  if (zip_source_open(source) < 0) throw std::runtime_error("zip_source_open");
  zip_source_seek(source, 0, SEEK_END);
  zip_int64_t size = zip_source_tell(source);
  zip_source_seek(source, 0, SEEK_SET);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  zip_source_read(source, bytes.data(), static_cast<zip_uint64_t>(size));
  zip_source_close(source);
  return bytes;
}

// Writes an archive through `add`, which adds the entries to the open zip.
template <class Add>
std::string write_zip(Add add) {
  zip_error_t error;
  zip_error_init(&error);
  // The buffer source starts empty and grows as the archive is written.
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
  // The extra reference keeps the buffer alive after zip_close releases the archive's own
  // reference, so read_all can still read it; zip_source_free below drops this one.
  zip_source_keep(out);
  zip_t* archive = zip_open_from_source(out, ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("zip_open_from_source");
  // Entries are only recorded here; libzip reads their data and writes the archive inside
  // zip_close.
  add(archive);
  if (zip_close(archive) < 0) throw std::runtime_error("zip_close");
  std::string bytes = read_all(out);
  zip_source_free(out);
  return bytes;
}

// State for zeros_callback: size is the entry's total length, offset how many zero bytes have been
// handed out.
struct Zeros {
  std::size_t size;
  std::size_t offset = 0;
};

// Streams size zero bytes to libzip without allocating them. OPEN resets the offset so a second
// pass starts over, and STAT reports the size. READ fills at most length bytes: size 10 with
// length 4 returns 4, 4, 2, then 0 to end the data.
zip_int64_t zeros_callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
  auto* zeros = static_cast<Zeros*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      zeros->offset = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      std::size_t n = std::min<std::size_t>(length, zeros->size - zeros->offset);
      std::memset(data, 0, n);
      zeros->offset += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_STAT: {
      auto* stat = static_cast<zip_stat_t*>(data);
      zip_stat_init(stat);
      stat->size = zeros->size;
      stat->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_SUPPORTS:
      // Advertises the commands handled here; the bitmap list ends with -1.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    case ZIP_SOURCE_ERROR:
      return 0;
    default:
      return 0;
  }
}

// Copies four bytes at `at` into an integer in host byte order; memcpy avoids an unaligned read.
std::uint32_t read32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

void write32(std::string& bytes, std::size_t at, std::uint32_t value) {
  std::memcpy(bytes.data() + at, &value, 4);
}

// zip_source_buffer with freep 0 points at the string without taking it over, so `parts` must
// outlive zip_close, which write_zip calls before returning. ZIP_FL_OVERWRITE lets a later part
// with the same name replace an earlier one. Each entry is deflated at level 6.
void add_parts(zip_t* archive, const Parts& parts) {
  for (const auto& [name, content] : parts) {
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
  }
}

}  // namespace

std::string zip(const Parts& parts) {
  return write_zip([&](zip_t* archive) { add_parts(archive, parts); });
}

// zeros lives on this frame, which lasts until write_zip's zip_close has pulled all its bytes
// through zeros_callback.
std::string zip_with_zeros(const Parts& parts, const std::string& name, std::size_t size) {
  Zeros zeros{size};
  return write_zip([&](zip_t* archive) {
    add_parts(archive, parts);
    zip_source_t* source = zip_source_function(archive, zeros_callback, &zeros);
    zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
    // Level 1 keeps compressing a large run of zeros fast.
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
  });
}

// Scans every byte offset for the ZIP local-header (0x04034b50) and central-directory (0x02014b50)
// signatures and overwrites the 32-bit uncompressed size. The bounds checks keep a write inside
// the 30-byte local header and the 46-byte central entry.
std::string with_declared_size(std::string archive, std::uint32_t declared) {
  // Local headers keep the size at offset 22, central directory entries at 24.
  for (std::size_t at = 0; at + 30 <= archive.size(); ++at) {
    std::uint32_t signature = read32(archive, at);
    if (signature == 0x04034b50) write32(archive, at + 22, declared);
    if (signature == 0x02014b50 && at + 46 <= archive.size()) write32(archive, at + 24, declared);
  }
  return archive;
}

// Sheet i gets sheetId i+1, relationship rId(i+1), and the file number sheets.size()-i. The shared
// strings and styles relationships come after all worksheets, so these sheet ids stay i+1.
std::string xlsx(const std::vector<std::pair<std::string, std::string>>& sheets,
                 const std::vector<std::string>& shared_strings_xml) {
  Parts parts;
  parts.emplace_back("_rels/.rels", rels({{"officeDocument", "xl/workbook.xml"}}));
  std::string workbook =
      std::string("<workbook xmlns=\"") + kSheetNs + "\" xmlns:r=\"" + kDocRelNs + "\"><sheets>";
  std::vector<std::pair<std::string, std::string>> workbook_rels;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    std::string file = "worksheets/sheet" + std::to_string(sheets.size() - i) + ".xml";
    workbook_rels.emplace_back("worksheet", file);
    workbook += "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" + std::to_string(i + 1) +
                "\" r:id=\"rId" + std::to_string(i + 1) + "\"/>";
    parts.emplace_back("xl/" + file, std::string("<worksheet xmlns=\"") + kSheetNs +
                                         "\"><sheetData>" + sheets[i].second +
                                         "</sheetData></worksheet>");
  }
  workbook += "</sheets></workbook>";
  workbook_rels.emplace_back("sharedStrings", "sharedStrings.xml");
  workbook_rels.emplace_back("styles", "styles.xml");
  parts.emplace_back("xl/workbook.xml", workbook);
  parts.emplace_back("xl/_rels/workbook.xml.rels", rels(workbook_rels));
  std::string strings = std::string("<sst xmlns=\"") + kSheetNs + "\">";
  // Each item is the inner XML of one <si>; a cell's <v>k</v> with t="s" refers to the item at
  // index k.
  for (const auto& item : shared_strings_xml) strings += "<si>" + item + "</si>";
  parts.emplace_back("xl/sharedStrings.xml", strings + "</sst>");
  // cellXfs index 1 applies numFmtId 14, so a cell with s="1" is read as a date.
  parts.emplace_back("xl/styles.xml", std::string("<styleSheet xmlns=\"") + kSheetNs +
                                          "\"><cellXfs count=\"2\"><xf numFmtId=\"0\"/>"
                                          "<xf numFmtId=\"14\" applyNumberFormat=\"1\"/>"
                                          "</cellXfs></styleSheet>");
  return zip(parts);
}

// Only the root relationships and the document part, with no content types or styles.
std::string docx(const std::string& body_xml) {
  return zip({{"_rels/.rels", rels({{"officeDocument", "word/document.xml"}})},
              {"word/document.xml", std::string("<w:document xmlns:w=\"") + kWordNs +
                                        "\"><w:body>" + body_xml + "</w:body></w:document>"}});
}

// Slide i gets file number slides.size()-i, sldId 256+i and rId(i+1). presentation_rels holds only
// slides, so those ids line up.
std::string pptx(const std::vector<SlideSpec>& slides) {
  Parts parts;
  parts.emplace_back("_rels/.rels", rels({{"officeDocument", "ppt/presentation.xml"}}));
  std::string ns = std::string(" xmlns:p=\"") + kPresNs + "\" xmlns:a=\"" + kDrawNs +
                   "\" xmlns:r=\"" + kDocRelNs + "\"";
  std::string presentation = "<p:presentation" + ns + "><p:sldIdLst>";
  std::vector<std::pair<std::string, std::string>> presentation_rels;
  for (std::size_t i = 0; i < slides.size(); ++i) {
    std::string number = std::to_string(slides.size() - i);
    presentation_rels.emplace_back("slide", "slides/slide" + number + ".xml");
    presentation += "<p:sldId id=\"" + std::to_string(256 + i) + "\" r:id=\"rId" +
                    std::to_string(i + 1) + "\"/>";
    parts.emplace_back("ppt/slides/slide" + number + ".xml",
                       "<p:sld" + ns + "><p:cSld><p:spTree><p:nvGrpSpPr/><p:grpSpPr/>" +
                           slides[i].shapes_xml + "</p:spTree></p:cSld></p:sld>");
    // Any notes_body, even a single empty paragraph, creates a slide relationship file and a notes
    // page. The notes page has a slide-image placeholder and a body placeholder (idx 1) holding
    // the given paragraphs. nullopt creates neither.
    if (slides[i].notes_body) {
      parts.emplace_back("ppt/slides/_rels/slide" + number + ".xml.rels",
                         rels({{"notesSlide", "../notesSlides/notesSlide" + number + ".xml"}}));
      parts.emplace_back("ppt/notesSlides/notesSlide" + number + ".xml",
                         "<p:notes" + ns +
                             "><p:cSld><p:spTree><p:nvGrpSpPr/><p:grpSpPr/>"
                             "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Slide Image\"/><p:cNvSpPr/>"
                             "<p:nvPr><p:ph type=\"sldImg\"/></p:nvPr></p:nvSpPr></p:sp>"
                             "<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"Notes\"/><p:cNvSpPr/>"
                             "<p:nvPr><p:ph type=\"body\" idx=\"1\"/></p:nvPr></p:nvSpPr>"
                             "<p:txBody><a:bodyPr/>" +
                             *slides[i].notes_body +
                             "</p:txBody></p:sp></p:spTree></p:cSld></p:notes>");
    }
  }
  presentation += "</p:sldIdLst></p:presentation>";
  parts.emplace_back("ppt/presentation.xml", presentation);
  parts.emplace_back("ppt/_rels/presentation.xml.rels", rels(presentation_rels));
  return zip(parts);
}

// Every shape gets id 9; an empty string gives an empty <a:p/> with no run.
std::string text_shape(const std::vector<std::string>& paragraphs) {
  std::string xml =
      "<p:sp><p:nvSpPr><p:cNvPr id=\"9\" name=\"Text\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>"
      "<p:spPr/><p:txBody><a:bodyPr/>";
  for (const auto& paragraph : paragraphs) {
    xml += paragraph.empty() ? "<a:p/>" : "<a:p><a:r><a:t>" + paragraph + "</a:t></a:r></a:p>";
  }
  return xml + "</p:txBody></p:sp>";
}

// xml:space="preserve" keeps leading and trailing spaces in `text`.
std::string paragraph(const std::string& text) {
  return "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
}

// People: row 1 is shared strings 0 and 1. Row 2 has a two-run rich string, a date-styled serial,
// a number, an empty cell and a boolean. Row 3 is absent. Row 4 has an inline string, a formula
// with its cached value, and shared string 3, which is empty. Totals: shared string 4 and 3.5.
std::string sample_xlsx() {
  return xlsx(
      {{"People",
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>"
        "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>2</v></c><c r=\"B2\" s=\"1\"><v>45306</v></c>"
        "<c r=\"C2\"><v>42.0</v></c><c r=\"D2\"/><c r=\"E2\" t=\"b\"><v>1</v></c></row>"
        "<row r=\"4\"><c r=\"A4\" t=\"inlineStr\"><is><t>inline</t></is></c>"
        "<c r=\"B4\"><f>1/4</f><v>0.25</v></c><c r=\"C4\" t=\"s\"><v>3</v></c></row>"},
       {"Totals", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>4</v></c><c r=\"B1\"><v>3.5</v></c></row>"}},
      {"<t>Name</t>", "<t>Joined</t>", "<r><t>Ada </t></r><r><t>Lovelace</t></r>", "<t></t>",
       "<t>sum</t>"});
}

// A plain paragraph, a table with one cell, a run mixing a tab and a line break followed by a
// hyperlink run, an empty paragraph, and text holding an address.
std::string sample_docx() {
  return docx(paragraph("First paragraph") + "<w:tbl><w:tr><w:tc>" + paragraph("in a table") +
              "</w:tc></w:tr></w:tbl>" +
              "<w:p><w:r><w:t>Tab</w:t><w:tab/><w:t>and</w:t><w:br/><w:t>break</w:t></w:r>"
              "<w:hyperlink><w:r><w:t> link</w:t></w:r></w:hyperlink></w:p>" +
              "<w:p/>" + paragraph("mail info@example.com"));
}

// Presentation order: a slide with a title, a group and a two-line shape plus notes (file
// slide3.xml); a slide with an empty paragraph and a picture and no notes (slide2.xml); and
// "Last", whose notes hold only an empty paragraph (slide1.xml).
std::string sample_pptx() {
  std::string group =
      "<p:grpSp><p:nvGrpSpPr/><p:grpSpPr/>" + text_shape({"grouped"}) + "</p:grpSp>";
  return pptx({{text_shape({"Title one"}) + group + text_shape({"Line a", "Line b"}),
                std::string("<a:p><a:r><a:t>Speaker notes</a:t></a:r></a:p>")},
               {text_shape({""}) + "<p:pic><p:nvPicPr/></p:pic>", std::nullopt},
               {text_shape({"Last"}), std::string("<a:p/>")}});
}

}  // namespace ooxml_fixtures
