#pragma once

// An Office Open XML package (a zip archive) read from memory: its parts,
// inflated piece by piece with a bound on how much any part and the whole
// package may decompress to, and the relationships that tie the parts together.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ooxml/xml.hpp"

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
  // Hands the decompressed part (names are matched case-insensitively) to
  // `on_piece` a piece at a time, never more than 64 KiB. Throws
  // MissingPartError, PartTooLargeError or BadZipFile.
  void read_part(const std::string& name, const std::function<void(std::string_view)>& on_piece);
  // read_part through the XML parser into `handler`. Also throws
  // MalformedPartError, and what the handler throws.
  void parse_part(const std::string& name, xml::Handler& handler);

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
