/*
 * Loads the batch's URL list. It reads the whole file as bytes, checks that it is UTF-8, and
 * parses it as JSON without exceptions. From each object element it keeps the "website" string
 * when that starts with an http or https scheme. Every failure along the way is logged and turned
 * into an empty result. Accepted URLs collect in an ordered set, which both removes duplicates and
 * fixes their order.
 */
#include "url_list.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string_view>

#include "batch_log.hpp"
#include "common/utf8.hpp"

namespace tasks::sitebatch {
namespace {

constexpr const char* kFunc = "load_urls_from_json";

struct FileNotFound {};

// Throws FileNotFound for a missing file and std::runtime_error for any other failure.
std::string read_utf8_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file is kept apart from other open failures so the caller can log its own
    // not-found message.
    if (errno == ENOENT) throw FileNotFound{};
    throw std::runtime_error(std::string(std::strerror(errno)) + ": '" + path + "'");
  }
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A read cut short by a signal is retried instead of being taken as an error.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // errno is saved before close, which may overwrite it.
      const int error = errno;
      ::close(fd);
      throw std::runtime_error(std::string(std::strerror(error)) + ": '" + path + "'");
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (const auto bad = common::utf8::invalid_offset(content)) {
    throw std::runtime_error("'" + path + "' is not valid UTF-8 (byte " + std::to_string(*bad) +
                             ")");
  }
  return content;
}

bool is_site_url(std::string_view text) {
  return text.starts_with("http://") || text.starts_with("https://");
}

// How a rejected "website" value reads in the warning.
std::string value_text(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  // Booleans print as True and False; other non-string values print as their JSON text, for
  // example 42 or {"a":1}.
  if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
  return value.dump();
}

// The kind of a list element that is not an object.
std::string kind_name(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::string:
      return "str";
    case nlohmann::json::value_t::boolean:
      return "bool";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "int";
    case nlohmann::json::value_t::number_float:
      return "float";
    case nlohmann::json::value_t::array:
      return "list";
    case nlohmann::json::value_t::null:
      return "NoneType";
    default:
      // Any other type falls back to the library's own type_name.
      return value.type_name();
  }
}

}  // namespace

std::vector<std::string> load_urls_from_json(const std::string& json_filepath) {
  using spdlog::level::level_enum;
  std::set<std::string> unique_websites;  // std::string orders bytes unsigned: code point order
  std::string content;
  try {
    content = read_utf8_file(json_filepath);
  } catch (const FileNotFound&) {
    log_record(level_enum::err, kFunc, "JSONファイルが見つかりません: " + json_filepath);
    return {};
  } catch (const std::exception& e) {
    log_record(level_enum::err, kFunc,
               std::string("JSONファイルの読み込み中に予期せぬエラーが発生しました: ") + e.what());
    return {};
  }
  // A byte-order mark is no part of a JSON text, though the parser would skip it.
  const bool has_bom = std::string_view(content).starts_with("\xEF\xBB\xBF");
  // A leading BOM makes the document count as discarded, so it takes the same parse-failure path
  // as malformed JSON.
  const auto document = has_bom
                            ? nlohmann::json(nlohmann::json::value_t::discarded)
                            : nlohmann::json::parse(content, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) {
    log_record(level_enum::err, kFunc, "JSONファイルの解析に失敗しました: " + json_filepath);
    return {};
  }

  if (!document.is_array()) {
    log_record(level_enum::err, kFunc,
               "JSONファイルの内容がリスト形式ではありません: " + json_filepath);
    return {};
  }
  for (const auto& item : document) {
    if (!item.is_object()) {
      log_record(level_enum::warn, kFunc,
                 "リスト内の無効なアイテム形式です: " + kind_name(item) + " (スキップします)");
      continue;
    }
    const auto entry = item.find("website");
    // An element without "website", or with null there, is skipped silently; only a present but
    // unusable value gets a warning.
    if (entry == item.end() || entry->is_null()) continue;
    if (entry->is_string() && is_site_url(entry->get_ref<const std::string&>())) {
      unique_websites.insert(entry->get<std::string>());
      continue;
    }
    log_record(level_enum::warn, kFunc,
               "無効なウェブサイトURLまたはNoneが見つかりました: '" + value_text(*entry) +
                   "' (スキップします)");
  }
  // This is only an informational record; the empty list is still returned as a normal result.
  if (unique_websites.empty()) {
    log_record(level_enum::info, kFunc,
               "JSONファイル '" + json_filepath +
                   "' から処理対象のウェブサイトURLが見つかりませんでした。");
  }
  return {unique_websites.begin(), unique_websites.end()};
}

}  // namespace tasks::sitebatch
