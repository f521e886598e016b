/*
 * Checks normalize_url_for_visit_check, the key used to tell whether a URL was already visited. A
 * table maps inputs to their expected keys, and a second test shows which differences the key
 * keeps and which input throws.
 */
#include <gtest/gtest.h>

#include <utility>

#include "common/errors.hpp"
#include "tasks/sitesweep/crawl_driver.hpp"

namespace {

using tasks::sitesweep::normalize_url_for_visit_check;

// From the pairs: the scheme is lower-cased while host case and port stay, and a lone root slash
// stays. Trailing slashes and empty query or fragment markers are removed, as is leading and
// embedded whitespace.
const std::pair<const char*, const char*> kNormalized[] = {
    {"http://Example.com/a/", "http://Example.com/a"},
    {"http://example.com/a#top", "http://example.com/a"},
    {"http://example.com/a/?q=1#x", "http://example.com/a?q=1"},
    {"HTTP://EXAMPLE.com:80/A//", "http://EXAMPLE.com:80/A"},
    {"http://example.com", "http://example.com"},
    {"http://example.com/", "http://example.com/"},
    {"http://example.com//", "http://example.com"},
    {"http://x/a/;p?q", "http://x/a;p?q"},
    {"https://x/p%20q/?", "https://x/p%20q"},
    {"https://x/a?#", "https://x/a"},
    {"mailto:a@b.c", "mailto:a@b.c"},
    {"http://u:p@h:8080/x/", "http://u:p@h:8080/x"},
    {"file:///C:/dir/", "file:///C:/dir"},
    {"http://x/a/b/c//", "http://x/a/b/c"},
    {" \thttp://x/a\n/b/", "http://x/a/b"},
};

TEST(VisitKey, DropsFragmentAndTrailingSlashesOnly) {
  for (const auto& [url, key] : kNormalized) EXPECT_EQ(normalize_url_for_visit_check(url), key) << url;
}

TEST(VisitKey, TellsApartWhatTheServerMayTellApart) {
  EXPECT_NE(normalize_url_for_visit_check("http://h"), normalize_url_for_visit_check("http://h/"));
  EXPECT_NE(normalize_url_for_visit_check("http://H/a"), normalize_url_for_visit_check("http://h/a"));
  EXPECT_NE(normalize_url_for_visit_check("http://h:80/a"), normalize_url_for_visit_check("http://h/a"));
  // An unclosed bracketed host is rejected with ValueError.
  EXPECT_THROW(normalize_url_for_visit_check("http://[::1/a"), common::ValueError);
}

}  // namespace
