#pragma once

// An Office Open XML package (a zip archive) read from memory: its parts, with
// a bound on how much any part and the whole package may decompress to, and
// the relationships that tie the parts together.

#include <cstddef>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace ooxml {

// Decompressed-size bounds. A part whose data grows past max_part_bytes, or
// reading that takes the package past max_total_bytes, fails with
// PartTooLargeError instead of filling memory.
struct Limits {
  std::size_t max_part_bytes = std::size_t{256} << 20;
  std::size_t max_total_bytes = std::size_t{1} << 30;
};

struct Relationship {
  std::string id;
  std::string type;    // full type URI
  std::string target;  // part name inside the package, without leading "/"
  bool external = false;
};

// A parsed XML part. The document points into `text`, so they live together.
struct XmlPart {
  std::string name;
  std::string text;
  pugi::xml_document document;
  pugi::xml_node root() const { return document.document_element(); }
};

// Not thread-safe; one thread at a time. The bytes given to the constructor
// must outlive the package: they are read in place, never copied.
class Package {
 public:
  // Throws ooxml::Error (bad_zip) when `bytes` is not a readable zip archive.
  Package(std::string_view bytes, Limits limits = {});
  ~Package();
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;

  bool has_part(const std::string& name) const;
  // The decompressed part (names are matched case-insensitively). Throws
  // MissingPartError, PartTooLargeError or BadZipFile.
  std::string read_part(const std::string& name);
  // read_part, parsed. Also throws MalformedPartError.
  std::unique_ptr<XmlPart> read_xml(const std::string& name);

  // Relationships of `source` ("" for the package itself) in document order;
  // empty when the part has no relationships part.
  std::vector<Relationship> relationships(const std::string& source);
  // The main part the package's own relationships point to (officeDocument).
  std::string main_part();

 private:
  zip* archive_ = nullptr;
  Limits limits_;
  std::size_t consumed_ = 0;
};

// The first internal relationship whose type ends with "/" + type_suffix.
const Relationship* find_by_type(const std::vector<Relationship>& rels,
                                 std::string_view type_suffix);
const Relationship* find_by_id(const std::vector<Relationship>& rels, std::string_view id);

}  // namespace ooxml
