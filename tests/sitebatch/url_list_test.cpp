/*
 * Checks load_urls_from_json against JSON files written into a temporary work directory, comparing
 * both the returned URL list and the exact sequence of log records it emits. A parameterized suite
 * covers array contents, top-level types and malformed files, and a separate test covers a path
 * that is missing or names a directory. Expected records come from the same record helper the
 * capture uses, so level, function name and message must all match, in order.
 */
#include "url_list.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "batch_test_support.hpp"
#include "support/temp_dir.hpp"

namespace {

using sitebatch_test::BatchLogCapture;
using testsupport::TempWorkDir;
using Strings = std::vector<std::string>;

// Expected-record helpers: each fixes the function name, so only the level and the message vary
// between cases.
std::string warn(const std::string& message) {
  return sitebatch_test::record("WARNING", "load_urls_from_json", message);
}
std::string error(const std::string& message) {
  return sitebatch_test::record("ERROR", "load_urls_from_json", message);
}
// The offending value is quoted as it is rendered, e.g. false appears as 'False' and an empty
// object as '{}'.
std::string invalid_value(const std::string& text) {
  return warn("無効なウェブサイトURLまたはNoneが見つかりました: '" + text + "' (スキップします)");
}
// Used for array items that are not objects; kind is the rendered type name, such as 'NoneType'
// for null or 'str' for a bare string.
std::string invalid_item(const std::string& kind) {
  return warn("リスト内の無効なアイテム形式です: " + kind + " (スキップします)");
}
// Logged last whenever a well-formed array yields no URL at all, after any warnings.
const std::string kNothingFound = sitebatch_test::record(
    "INFO", "load_urls_from_json",
    "JSONファイル 'list.json' から処理対象のウェブサイトURLが見つかりませんでした。");

struct ListCase {
  std::string name;
  std::string content;
  Strings urls;
  Strings records;
  // Printing only the name keeps failure output short instead of dumping the file content.
  friend void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }
};

class LoadUrlsTest : public testing::TestWithParam<ListCase> {};

TEST_P(LoadUrlsTest, ReturnsAcceptedUrlsAndLogsEveryRejection) {
  const ListCase& c = GetParam();
  TempWorkDir dir;
  dir.write("list.json", c.content);
  // The capture starts after the file is written, so only records from the load itself are
  // compared.
  BatchLogCapture log;
  EXPECT_EQ(tasks::sitebatch::load_urls_from_json("list.json"), c.urls);
  EXPECT_EQ(log.records(), c.records);
}

const std::string kNotArray = error("JSONファイルの内容がリスト形式ではありません: list.json");
const std::string kNotJson = error("JSONファイルの解析に失敗しました: list.json");

INSTANTIATE_TEST_SUITE_P(
    Lists, LoadUrlsTest,
    testing::Values(
        ListCase{"EmptyArray", "[]", {}, {kNothingFound}},
        ListCase{"AllRejected",
                 R"([null, "https://a.example/", 1, 2.5, true, [], {"website": "ftp://a"}])",
                 {},
                 {invalid_item("NoneType"), invalid_item("str"), invalid_item("int"),
                  invalid_item("float"), invalid_item("bool"), invalid_item("list"),
                  invalid_value("ftp://a"), kNothingFound}},
        ListCase{"TopLevelObject", R"({"website": "https://a.example/"})", {}, {kNotArray}},
        ListCase{"TopLevelText", R"("https://a.example/")", {}, {kNotArray}},
        ListCase{"TopLevelNumber", "42", {}, {kNotArray}},
        ListCase{"NullOrAbsentWebsiteIsSkippedSilently",
                 R"([{"website": null}, {"name": "x"}, {"website": "https://a.example/"}])",
                 {"https://a.example/"},
                 {}},
        ListCase{
            "InvalidWebsiteValues",
            R"([{"website": ""}, {"website": 0}, {"website": false}, {"website": []},
                     {"website": {}}, {"website": " https://a.example/"},
                     {"website": "HTTPS://a.example/"}, {"website": "www.example.com"}])",
            {},
            {invalid_value(""), invalid_value("0"), invalid_value("False"), invalid_value("[]"),
             invalid_value("{}"), invalid_value(" https://a.example/"),
             invalid_value("HTTPS://a.example/"), invalid_value("www.example.com"), kNothingFound}},
        ListCase{"UniqueAndSortedByCodePoint",
                 R"([{"website": "https://b.example/"}, {"website": "https://b.example/"},
                     {"website": "https://b.example"}, {"website": "https://B.example/"},
                     {"website": "http://z.example/", "extra": 1}, {"website": "http://"},
                     {"website": "https://b.example/ "}, {"website": "https://b.example/"},
                     {"website": "https://例え.jp/"}, {"website": "https://ｂ.example/"}])",
                 {"http://", "http://z.example/", "https://B.example/", "https://b.example",
                  "https://b.example/", "https://b.example/ ", "https://例え.jp/",
                  "https://ｂ.example/"},
                 {}},
        ListCase{"ByteOrderMark", "\xEF\xBB\xBF[]", {}, {kNotJson}},
        ListCase{"EmptyFile", "", {}, {kNotJson}},
        ListCase{"BrokenJson", R"([{"website": "https://a.example/"},)", {}, {kNotJson}},
        ListCase{"InvalidUtf8",
                 "[{\"website\": \"https://a.example/\xFF\"}]",
                 {},
                 {error("JSONファイルの読み込み中に予期せぬエラーが発生しました: 'list.json' is "
                        "not valid UTF-8 (byte 32)")}}),
    [](const auto& info) { return info.param.name; });

// A missing path and a directory both return an empty list with one ERROR each; only the missing
// file has its own message, while the directory falls into the unexpected-error text.
TEST(LoadUrlsFailures, MissingFileAndDirectory) {
  TempWorkDir dir;
  std::filesystem::create_directory(dir.path() / "folder");
  BatchLogCapture log;
  EXPECT_EQ(tasks::sitebatch::load_urls_from_json("missing.json"), Strings{});
  EXPECT_EQ(tasks::sitebatch::load_urls_from_json("folder"), Strings{});
  EXPECT_EQ(log.records(),
            (Strings{error("JSONファイルが見つかりません: missing.json"),
                     error("JSONファイルの読み込み中に予期せぬエラーが発生しました: Is a "
                           "directory: 'folder'")}));
}

}  // namespace
