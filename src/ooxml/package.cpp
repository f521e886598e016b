#include "ooxml/package.hpp"

#include <zip.h>

#include <algorithm>

#include "ooxml/errors.hpp"
#include "ooxml/xml.hpp"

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

std::string Package::read_part(const std::string& name) {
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
  if ((stat.valid & ZIP_STAT_SIZE) && stat.size > bound) throw too_large();

  zip_file_t* file = zip_fopen_index(archive_, stat.index, 0);
  if (!file) {
    throw Error(ErrorKind::bad_zip, "cannot open " + key + ": " + zip_strerror(archive_));
  }
  std::string data;
  // The declared size may lie, so it only sizes the first allocation.
  if (stat.valid & ZIP_STAT_SIZE) data.reserve(static_cast<std::size_t>(stat.size));
  char chunk[64 * 1024];
  while (true) {
    zip_int64_t got = zip_fread(file, chunk, sizeof chunk);
    if (got < 0) {
      std::string message = "cannot read " + key + ": " + zip_file_strerror(file);
      zip_fclose(file);
      throw Error(ErrorKind::bad_zip, message);
    }
    if (got == 0) break;
    if (data.size() + static_cast<std::size_t>(got) > bound) {
      zip_fclose(file);
      throw too_large();
    }
    data.append(chunk, static_cast<std::size_t>(got));
  }
  zip_fclose(file);
  consumed_ += data.size();
  return data;
}

std::unique_ptr<XmlPart> Package::read_xml(const std::string& name) {
  auto part = std::make_unique<XmlPart>();
  part->name = part_key(name);
  part->text = read_part(name);
  xml::parse_in_place(part->document, part->text, part->name);
  return part;
}

std::vector<Relationship> Package::relationships(const std::string& source) {
  std::string rels_name = rels_part_of(part_key(source));
  std::vector<Relationship> rels;
  if (!has_part(rels_name)) return rels;
  auto part = read_xml(rels_name);
  for (pugi::xml_node node = part->root().first_child(); node; node = node.next_sibling()) {
    if (!xml::is(node, "Relationship")) continue;
    Relationship rel;
    rel.id = xml::attribute(node, "Id");
    rel.type = xml::attribute(node, "Type");
    rel.external = xml::attribute(node, "TargetMode") == "External";
    std::string_view target = xml::attribute(node, "Target");
    rel.target = rel.external ? std::string(target) : resolve_target(part_key(source), target);
    rels.push_back(std::move(rel));
  }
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

const Relationship* find_by_id(const std::vector<Relationship>& rels, std::string_view id) {
  for (const auto& rel : rels) {
    if (rel.id == id) return &rel;
  }
  return nullptr;
}

}  // namespace ooxml
