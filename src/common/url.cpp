/*
 * Splits a URL into Parts by peeling off, in order, the scheme, the network location after "//",
 * the fragment and the query. For schemes in kUsesParams it also splits off the last segment's
 * params. unparse puts the parts back together. join fills in the components a reference lacks
 * from its base, then resolves "." and ".." segments. Each scheme table holds the empty scheme, so
 * URLs without a scheme follow every rule.
 */
#include "common/url.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "common/errors.hpp"

namespace common::url {
namespace {

constexpr std::array kUsesNetloc{"",     "ftp",   "http",   "gopher",  "nntp",    "telnet", "imap",
                                 "wais", "file",  "mms",    "https",   "shttp",   "snews",  "prospero",
                                 "rtsp", "rtsps", "rtspu",  "rsync",   "svn",     "svn+ssh", "sftp",
                                 "nfs",  "git",   "git+ssh", "ws",     "wss",     "itms-services"};
constexpr std::array kUsesParams{"",     "ftp",   "hdl",  "prospero", "http", "imap", "https", "shttp",
                                 "rtsp", "rtsps", "rtspu", "sip",     "sips", "mms",  "sftp",  "tel"};
constexpr std::array kUsesRelative{"",      "ftp",   "http", "gopher", "nntp",  "imap",   "wais",
                                   "file",  "https", "shttp", "mms",   "prospero", "rtsp", "rtsps",
                                   "rtspu", "sftp",  "svn",  "svn+ssh", "ws",   "wss"};

template <std::size_t N>
bool among(const std::array<const char*, N>& schemes, const std::string& scheme) {
  return std::any_of(schemes.begin(), schemes.end(),
                     [&](const char* known) { return scheme == known; });
}

bool is_scheme_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

std::string clean(std::string_view url) {
  std::size_t start = 0;
  while (start < url.size() && static_cast<unsigned char>(url[start]) <= 0x20) ++start;
  std::string out;
  out.reserve(url.size() - start);
  for (char c : url.substr(start)) {
    if (c != '\t' && c != '\r' && c != '\n') out += c;
  }
  return out;
}

// Splits off ";params" from the last path segment.
void split_params(Parts& parts) {
  const std::string& path = parts.path;
  std::size_t at;
  if (auto slash = path.rfind('/'); slash != std::string::npos) {
    // Only the last segment can carry params: "/a;x/b;y" gives path "/a;x/b" and params "y".
    at = path.find(';', slash);
  } else {
    at = path.find(';');
  }
  if (at == std::string::npos) return;
  parts.params = path.substr(at + 1);
  parts.path.erase(at);
}

}  // namespace

Parts parse(std::string_view raw) {
  std::string url = clean(raw);
  Parts parts;
  // A scheme needs a leading letter and only letters, digits, '+', '-' and '.' before the colon,
  // so "/a:b" keeps its colon in the path.
  if (auto colon = url.find(':'); colon != std::string::npos && colon > 0 &&
                                  std::isalpha(static_cast<unsigned char>(url[0])) &&
                                  std::all_of(url.begin(), url.begin() + colon, is_scheme_char)) {
    parts.scheme = url.substr(0, colon);
    std::transform(parts.scheme.begin(), parts.scheme.end(), parts.scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    url.erase(0, colon + 1);
  }
  if (url.starts_with("//")) {
    std::size_t end = url.find_first_of("/?#", 2);
    if (end == std::string::npos) end = url.size();
    parts.netloc = url.substr(2, end - 2);
    url.erase(0, end);
    bool open = parts.netloc.find('[') != std::string::npos;
    bool close = parts.netloc.find(']') != std::string::npos;
    // Only a bracket without its partner is rejected; the host between the brackets is not
    // checked.
    if (open != close) throw ValueError("Invalid IPv6 URL");
  }
  // The fragment is cut off before the query, so a '?' after '#' stays in the fragment.
  if (auto hash = url.find('#'); hash != std::string::npos) {
    parts.fragment = url.substr(hash + 1);
    url.erase(hash);
  }
  if (auto question = url.find('?'); question != std::string::npos) {
    parts.query = url.substr(question + 1);
    url.erase(question);
  }
  parts.path = std::move(url);
  if (among(kUsesParams, parts.scheme)) split_params(parts);
  return parts;
}

std::string unparse(const Parts& parts) {
  std::string url = parts.path;
  if (!parts.params.empty()) url += ";" + parts.params;
  if (!parts.netloc.empty() ||
      (!parts.scheme.empty() && among(kUsesNetloc, parts.scheme) && !url.starts_with("//"))) {
    if (!url.empty() && url[0] != '/') url.insert(0, "/");
    url.insert(0, "//" + parts.netloc);
  }
  if (!parts.scheme.empty()) url.insert(0, parts.scheme + ":");
  if (!parts.query.empty()) url += "?" + parts.query;
  if (!parts.fragment.empty()) url += "#" + parts.fragment;
  return url;
}

std::string join(std::string_view base_text, std::string_view reference) {
  if (base_text.empty()) return std::string(reference);
  if (reference.empty()) return std::string(base_text);
  Parts base = parse(base_text);
  Parts target = parse(reference);
  bool has_scheme = !target.scheme.empty();
  if (!has_scheme) target.scheme = base.scheme;
  // A reference with another scheme, or with a scheme outside kUsesRelative, is returned exactly
  // as written, without being reassembled.
  if (target.scheme != base.scheme || !among(kUsesRelative, target.scheme)) {
    return std::string(reference);
  }
  if (among(kUsesNetloc, target.scheme)) {
    // A reference with its own network location keeps its own path as well, so no merging happens.
    if (!target.netloc.empty()) return unparse(target);
    target.netloc = base.netloc;
  }
  // An empty path, as in a reference of just "?q" or "#f", keeps the base path, and the base query
  // too unless the reference has one.
  if (target.path.empty() && target.params.empty()) {
    target.path = base.path;
    target.params = base.params;
    if (target.query.empty()) target.query = base.query;
    return unparse(target);
  }

  auto split = [](const std::string& path) {
    std::vector<std::string> segments;
    std::size_t start = 0;
    for (;;) {
      auto slash = path.find('/', start);
      segments.push_back(path.substr(start, slash - start));
      if (slash == std::string::npos) return segments;
      start = slash + 1;
    }
  };
  std::vector<std::string> segments;
  if (target.path.starts_with("/")) {
    segments = split(target.path);
  } else {
    segments = split(base.path);
    // The base's last segment is dropped unless it is empty, that is, unless the base path ends in
    // '/'. The leading empty segment of an absolute path is what keeps the result absolute.
    if (!segments.back().empty()) segments.pop_back();
    for (auto& segment : split(target.path)) segments.push_back(std::move(segment));
    // Empty inner segments would double the slashes when joined again.
    if (segments.size() > 2) {
      // Removes empty segments strictly between the first and the last, so the first still gives a
      // leading '/' and the last a trailing one.
      auto inner_end = std::remove_if(segments.begin() + 1, segments.end() - 1,
                                      [](const std::string& s) { return s.empty(); });
      segments.erase(inner_end, segments.end() - 1);
    }
  }
  std::vector<std::string> resolved;
  for (const auto& segment : segments) {
    if (segment == "..") {
      // Example: base path "/a/b/c" with "../d" gives segments "", "a", "b", "..", "d", which
      // resolve to "/a/d".
      if (!resolved.empty()) resolved.pop_back();
    } else if (segment != ".") {
      resolved.push_back(segment);
    }
  }
  // A final "." or ".." leaves the path ending in '/', so "/a/b/.." resolves to "/a/".
  if (segments.back() == "." || segments.back() == "..") resolved.emplace_back();
  std::string path;
  for (std::size_t i = 0; i < resolved.size(); ++i) {
    if (i) path += '/';
    path += resolved[i];
  }
  // When ".." pops every segment, the path becomes "/".
  target.path = path.empty() ? "/" : path;
  return unparse(target);
}

}  // namespace common::url
