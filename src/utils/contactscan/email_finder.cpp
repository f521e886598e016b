// E-mail addresses in HTML or plain text.

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/async.hpp"
#include "common/cpu_pool.hpp"
#include "top_level_domains.hpp"
#include "utils/contactscan/contactscan.hpp"

namespace utils::contactscan {
namespace {

// An address candidate: the local part, then labels and a final alphabetic (or xn--) label.
// Which final labels are real, and what may follow, is checked after matching.
const RE2& address_pattern() {
  static const RE2 re(R"(([A-Za-z0-9_+\-](?:[A-Za-z0-9._+\-]*[A-Za-z0-9_+\-])?@)"
                      R"((?:[A-Za-z0-9](?:[A-Za-z0-9\-]*[A-Za-z0-9])?\.)+)"
                      R"((xn--[A-Za-z0-9\-]*[A-Za-z0-9]|[A-Za-z]{2,63})))");
  return re;
}

// The target of a mailto: link, up to the end of the attribute or the word.
const RE2& mailto_pattern() {
  static const RE2 re(R"((?i)mailto:([^"'<>\s]*))");
  return re;
}

// The hex string of CDN e-mail protection, in the attribute or in the link.
const RE2& protected_pattern() {
  static const RE2 re(R"((?:data-cfemail=["']?|/cdn-cgi/l/email-protection#)([0-9A-Fa-f]+))");
  return re;
}

// Extensions of image and other file names that are also top-level domains or may become one.
constexpr std::array<std::string_view, 18> kFileExtensions = {
    "avif", "bmp", "css", "gif", "ico", "jpeg", "jpg",  "js",   "mov",
    "mp3",  "mp4", "pdf", "png", "svg", "tif",  "tiff", "webp", "zip"};

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The sorted lines of the embedded list, less its comments.
const std::vector<std::string_view>& top_level_domains() {
  static const std::vector<std::string_view> list = [] {
    std::vector<std::string_view> out;
    std::string_view rest = kTopLevelDomains;
    while (!rest.empty()) {
      const size_t end = std::min(rest.find('\n'), rest.size());
      const std::string_view line = rest.substr(0, end);
      if (!line.empty() && line.front() != '#') out.push_back(line);
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    std::sort(out.begin(), out.end());
    return out;
  }();
  return list;
}

bool is_real_tld(std::string_view label) {
  const std::string key = lower(label);
  const auto& list = top_level_domains();
  return std::binary_search(list.begin(), list.end(), std::string_view(key)) &&
         std::find(kFileExtensions.begin(), kFileExtensions.end(), key) == kFileExtensions.end();
}

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

struct Found {
  size_t pos;  // where in the scanned text the address was seen, for the order
  std::string address;
};

// Plain addresses in `text` with their offsets, skipping those that start inside `skip`
// (sorted, disjoint byte ranges).
std::vector<Found> scan_addresses(std::string_view text,
                                  const std::vector<std::pair<size_t, size_t>>& skip = {}) {
  std::vector<Found> out;
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece address;
  re2::StringPiece tld;
  auto next_skip = skip.begin();
  while (RE2::FindAndConsume(&input, address_pattern(), &address, &tld)) {
    const size_t pos = address.data() - text.data();
    const size_t end = pos + address.size();
    while (next_skip != skip.end() && next_skip->second <= pos) ++next_skip;
    const bool skipped = next_skip != skip.end() && next_skip->first <= pos;
    const bool bounded = end == text.size() || !is_ascii_alnum(text[end]);
    if (!skipped && bounded && is_real_tld(std::string_view(tld.data(), tld.size()))) {
      out.push_back({pos, std::string(address.data(), address.size())});
    }
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX escapes decoded; anything else, malformed escapes included, kept as is.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The first byte is the key; every further byte is a character XOR the key.
std::string decode_protected(std::string_view hex) {
  std::string out;
  if (hex.size() < 4 || hex.size() % 2 != 0) return out;
  const int key = hex_value(hex[0]) * 16 + hex_value(hex[1]);
  for (size_t i = 2; i < hex.size(); i += 2) {
    out.push_back(static_cast<char>((hex_value(hex[i]) * 16 + hex_value(hex[i + 1])) ^ key));
  }
  return out;
}

// The addresses that `pattern`'s group holds in encoded form, each decoded by `decode`, dated at
// the group's offset. The group's ranges go to `spans` when given.
template <typename Decode>
void scan_encoded(std::string_view text, const RE2& pattern, Decode decode, std::vector<Found>& out,
                  std::vector<std::pair<size_t, size_t>>* spans = nullptr) {
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece group;
  while (RE2::FindAndConsume(&input, pattern, &group)) {
    const size_t pos = group.data() - text.data();
    if (spans != nullptr) spans->emplace_back(pos, pos + group.size());
    for (Found& found : scan_addresses(decode(std::string_view(group.data(), group.size())))) {
      out.push_back({pos, std::move(found.address)});
    }
  }
}

}  // namespace

std::vector<std::string> find_emails(std::string_view text) {
  std::vector<Found> found;
  std::vector<std::pair<size_t, size_t>> mailto_targets;
  scan_encoded(
      text, mailto_pattern(),
      [](std::string_view target) { return percent_decode(target.substr(0, target.find('?'))); },
      found, &mailto_targets);
  scan_encoded(text, protected_pattern(), decode_protected, found);
  // A mailto: target was read decoded above; read raw it could give a wrong address.
  for (Found& plain : scan_addresses(text, mailto_targets)) found.push_back(std::move(plain));

  std::stable_sort(found.begin(), found.end(),
                   [](const Found& a, const Found& b) { return a.pos < b.pos; });
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (Found& f : found) {
    if (seen.insert(f.address).second) out.push_back(std::move(f.address));
  }
  return out;
}

boost::asio::awaitable<std::vector<std::string>> extract_emails_from_page_async(browser::Page*,
                                                                                std::string text) {
  // A large page or document takes long enough to stall every other page of the run.
  co_return co_await common::run_on_pool(common::cpu_pool(), [&text] { return find_emails(text); });
}

}  // namespace utils::contactscan
