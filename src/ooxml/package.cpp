/*
 * Reads an Office Open XML package from memory through libzip and resolves the relationships
 * between its parts. read_part inflates a part in 64 KiB pieces. It checks them against the
 * tighter of the per-part bound and what remains of the package-wide bound, which consumed_
 * carries across calls. parse_part streams those pieces into the XML parser, and relationships
 * uses it to read a part's .rels part with RelationshipsHandler. Part names are matched without a
 * leading slash and without regard to case.
 */
#include "ooxml/package.hpp"

#include <zip.h>

#include <algorithm>

#include "ooxml/errors.hpp"

namespace ooxml {
namespace {

std::string part_key(const std::string& name) {
  return !name.empty() && name.front() == '/' ? name.substr(1) : name;
}

// "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels"; "" -> "_rels/.rels".
std::string rels_part_of(const std::string& source) {
  auto slash = source.rfind('/');
  std::string dir = slash == std::string::npos ? "" : source.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? source : source.substr(slash + 1);
  return dir + "_rels/" + file + ".rels";
}

// Resolves a relationship target against the folder of its source part.
std::string resolve_target(const std::string& source, std::string_view target) {
  std::string joined;
  if (!target.empty() && target.front() == '/') {
    joined = std::string(target.substr(1));
  } else {
    auto slash = source.rfind('/');
    joined = (slash == std::string::npos ? "" : source.substr(0, slash + 1)) + std::string(target);
  }
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= joined.size()) {
    auto end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    std::string segment = joined.substr(start, end - start);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(std::move(segment));
    }
    start = end + 1;
  }
  std::string resolved;
  for (const auto& segment : segments) {
    if (!resolved.empty()) resolved += '/';
    resolved += segment;
  }
  return resolved;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

Package::Package(std::string_view bytes, Limits limits) : limits_(limits) {
  // libzip would take no bytes at all for a new, empty archive.
  if (bytes.empty()) throw Error(ErrorKind::bad_zip, "not a readable zip archive: no data");
  zip_error_t error;
  zip_error_init(&error);
  // Flag 0 keeps libzip from freeing the buffer, so the bytes are read in place. If opening fails,
  // the source is not taken over and is freed here.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source) {
    archive_ = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive_) zip_source_free(source);
  }
  if (!archive_) {
    std::string message = std::string("not a readable zip archive: ") + zip_error_strerror(&error);
    zip_error_fini(&error);
    throw Error(ErrorKind::bad_zip, message);
  }
  zip_error_fini(&error);
}

Package::~Package() { zip_discard(archive_); }

bool Package::has_part(const std::string& name) const {
  return zip_name_locate(archive_, part_key(name).c_str(), ZIP_FL_NOCASE) >= 0;
}

void Package::read_part(const std::string& name,
                        const std::function<void(std::string_view)>& on_piece) {
  std::string key = part_key(name);
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat(archive_, key.c_str(), ZIP_FL_NOCASE, &stat) != 0) {
    throw Error(ErrorKind::missing_part, "the package has no part " + key);
  }
  // The tighter of the two bounds applies; say which one was hit.
  std::size_t total_left = limits_.max_total_bytes - std::min(consumed_, limits_.max_total_bytes);
  std::size_t bound = std::min(limits_.max_part_bytes, total_left);
  auto too_large = [&] {
    return Error(ErrorKind::part_too_large, bound == limits_.max_part_bytes
                                                ? key + " decompresses to more than " +
                                                      std::to_string(bound) +
                                                      " bytes (possible zip bomb)"
                                                : "the package decompresses to more than " +
                                                      std::to_string(limits_.max_total_bytes) +
                                                      " bytes at " + key + " (possible zip bomb)");
  };
  // The size recorded in the archive lets an oversize part fail before any inflating.
  if ((stat.valid & ZIP_STAT_SIZE) && stat.size > bound) throw too_large();

  // Closes the entry on every exit, including a throw from the loop or from on_piece.
  struct File {
    zip_file_t* file;
    ~File() {
      if (file) zip_fclose(file);
    }
  } file{zip_fopen_index(archive_, stat.index, 0)};
  if (!file.file) {
    throw Error(ErrorKind::bad_zip, "cannot open " + key + ": " + zip_strerror(archive_));
  }
  // The declared size may lie, so only what actually comes out counts.
  std::size_t read = 0;
  char piece[64 * 1024];
  while (true) {
    zip_int64_t got = zip_fread(file.file, piece, sizeof piece);
    if (got < 0) {
      throw Error(ErrorKind::bad_zip, "cannot read " + key + ": " + zip_file_strerror(file.file));
    }
    if (got == 0) break;
    read += static_cast<std::size_t>(got);
    if (read > bound) throw too_large();
    // Only pieces that passed the check are counted, so a failing part adds just what was handed
    // on.
    consumed_ += static_cast<std::size_t>(got);
    on_piece(std::string_view(piece, static_cast<std::size_t>(got)));
  }
}

void Package::parse_part(const std::string& name, xml::Handler& handler) {
  xml::Parser parser(handler, part_key(name));
  read_part(name, [&](std::string_view piece) { parser.feed(piece, false); });
  // An empty piece marked final ends the parse after the last real piece.
  parser.feed({}, true);
}

namespace {

// A relationships part: <Relationships> with one <Relationship> each.
class RelationshipsHandler : public xml::Handler {
 public:
  RelationshipsHandler(const std::string& source, std::vector<Relationship>& rels)
      : source_(source), rels_(rels) {}

  // Each Relationship directly under the root is read from its attributes alone. External targets
  // stay as written, and internal ones are resolved against the source part.
  int start(int parent, std::string_view name, const xml::Attributes& attributes) override {
    if (parent == kDocument) return kRoot;
    if (parent != kRoot || name != "Relationship") return kSkip;
    Relationship rel;
    rel.id = attributes.get("Id");
    rel.type = attributes.get("Type");
    rel.external = attributes.get("TargetMode") == "External";
    std::string_view target = attributes.get("Target");
    rel.target = rel.external ? std::string(target) : resolve_target(source_, target);
    rels_.push_back(std::move(rel));
    return kSkip;
  }
  void end(int) override {}
  void text(int, std::string_view) override {}

 private:
  static constexpr int kRoot = 2;
  const std::string& source_;
  std::vector<Relationship>& rels_;
};

}  // namespace

std::vector<Relationship> Package::relationships(const std::string& source) {
  // For "" this looks for "_rels/.rels", and targets then resolve from the package's top level.
  std::string rels_name = rels_part_of(part_key(source));
  std::vector<Relationship> rels;
  if (!has_part(rels_name)) return rels;
  std::string source_key = part_key(source);
  RelationshipsHandler handler(source_key, rels);
  parse_part(rels_name, handler);
  return rels;
}

std::string Package::main_part() {
  auto rels = relationships("");
  const Relationship* main = find_by_type(rels, "officeDocument");
  if (!main) {
    throw Error(ErrorKind::missing_part, "the package names no main document part");
  }
  return main->target;
}

// The type must be longer than the suffix and have '/' just before it. So ".../officeDocument"
// matches, while a type equal to the suffix, or ending in it without the slash, does not.
const Relationship* find_by_type(const std::vector<Relationship>& rels,
                                 std::string_view type_suffix) {
  for (const auto& rel : rels) {
    if (!rel.external && rel.type.size() > type_suffix.size() && ends_with(rel.type, type_suffix) &&
        rel.type[rel.type.size() - type_suffix.size() - 1] == '/') {
      return &rel;
    }
  }
  return nullptr;
}

// The pointer aims into `rels` and stays valid only while that vector is unchanged.
const Relationship* find_by_id(const std::vector<Relationship>& rels, std::string_view id) {
  for (const auto& rel : rels) {
    if (rel.id == id) return &rel;
  }
  return nullptr;
}

}  // namespace ooxml
