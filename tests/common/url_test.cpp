#include <gtest/gtest.h>

#include <utility>

#include "common/errors.hpp"
#include "common/url.hpp"

namespace {

// "http:g" shares the base scheme and is resolved as relative. Other schemes and the absolute
// HTTPS URL come back unchanged, with their case kept. In "g;x=1/../y" the dot segment removes
// "g;x=1", leaving y under c.
const std::pair<const char*, const char*> kJoined[] = {
    {"g", "http://a/b/c/g"},
    {"./g", "http://a/b/c/g"},
    {"g/", "http://a/b/c/g/"},
    {"/g", "http://a/g"},
    {"//g", "http://g"},
    {"?y", "http://a/b/c/d;p?y"},
    {"g?y", "http://a/b/c/g?y"},
    {"#s", "http://a/b/c/d;p?q#s"},
    {"g#s", "http://a/b/c/g#s"},
    {"", "http://a/b/c/d;p?q"},
    {".", "http://a/b/c/"},
    {"..", "http://a/b/"},
    {"../g", "http://a/b/g"},
    {"../..", "http://a/"},
    {"../../../g", "http://a/g"},
    {"/./g", "http://a/g"},
    {"g.", "http://a/b/c/g."},
    {"..g", "http://a/b/c/..g"},
    {"./../g", "http://a/b/g"},
    {"g;x=1/../y", "http://a/b/c/y"},
    {"mailto:x@y.z", "mailto:x@y.z"},
    {"javascript:void(0)", "javascript:void(0)"},
    {"HTTPS://Other:81/x", "HTTPS://Other:81/x"},
    {"http:g", "http://a/b/c/g"},
    {"g//h", "http://a/b/c/g/h"},
};

TEST(Url, ResolvesReferencesAgainstABase) {
  for (const auto& [reference, expected] : kJoined) {
    EXPECT_EQ(common::url::join("http://a/b/c/d;p?q", reference), expected) << reference;
  }
  // A query-only reference keeps the base path and replaces its query. A base with no path gains
  // "/" before the joined segment.
  EXPECT_EQ(common::url::join("http://h/dir/page.html?x=1", "?y=2"), "http://h/dir/page.html?y=2");
  EXPECT_EQ(common::url::join("http://h", "a"), "http://h/a");
}

TEST(Url, ComponentsAndRejects) {
  for (const char* url : {"http://Example.com:80/a/;p?q#f", "https://x/a?", "mailto:a@b.c", "file:///C:/d/"}) {
    auto parts = common::url::parse(url);
    // Compares one round trip with two rather than with the input, because some forms are
    // normalised on the first pass.
    EXPECT_EQ(common::url::unparse(parts), common::url::unparse(common::url::parse(common::url::unparse(parts))));
  }
  EXPECT_EQ(common::url::unparse(common::url::parse("HTTP://H/a?#")), "http://H/a");
  // The two forms that do not come back as written.
  EXPECT_EQ(common::url::unparse(common::url::parse("http:x")), "http:///x");
  EXPECT_EQ(common::url::unparse(common::url::parse("////x")), "//x");
  EXPECT_EQ(common::url::parse(" \thttp://x/a\n/b").path, "/a/b");
  auto parts = common::url::parse("HTTPS://User@Host:8443/p;x?q=1#f");
  EXPECT_EQ(parts.scheme, "https");
  EXPECT_EQ(parts.netloc, "User@Host:8443");
  EXPECT_EQ(parts.path, "/p");
  EXPECT_EQ(parts.params, "x");
  EXPECT_EQ(parts.query, "q=1");
  EXPECT_EQ(parts.fragment, "f");
  EXPECT_EQ(common::url::netloc("file:///tmp/x"), "");
  EXPECT_THROW(common::url::parse("http://[::1/x"), common::ValueError);
}

}  // namespace
