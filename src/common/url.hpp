#pragma once

// URL splitting, reassembly and relative resolution with the generic-component
// rules of the crawl: the scheme is lower-cased, everything else (host case,
// default ports, percent-escapes) is kept as written, and an empty query or
// fragment leaves no "?" or "#" behind.

#include <string>
#include <string_view>

namespace common::url {

struct Parts {
  std::string scheme;    // lower case, "" when absent
  std::string netloc;    // host with port and user information as written
  std::string path;
  std::string params;    // after ";" in the last path segment
  std::string query;
  std::string fragment;
};

// Splits a URL into its components. Leading blanks and control characters are
// dropped and tabs and line breaks removed, as browsers do. Throws
// common::ValueError for a malformed bracketed host.
Parts parse(std::string_view url);

// Reassembles the components; parse(unparse(p)) gives p back for parsed URLs,
// except that a scheme that takes a network location always gets "//" and a path
// starting with "/" ("http:x" gives "http:///x"), and that an empty network
// location before a path starting with "//" is lost ("////x" gives "//x").
std::string unparse(const Parts& parts);

// Resolves `reference` against `base` (an empty reference gives `base`).
std::string join(std::string_view base, std::string_view reference);

// The network location of a URL, "" when it has none.
inline std::string netloc(std::string_view url) { return parse(url).netloc; }

}  // namespace common::url
