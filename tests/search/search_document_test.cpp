// The search-results document built from the driver's records.

#include <gtest/gtest.h>

#include "tasks/querywalk/search_task.hpp"

namespace {

using tasks::jobframe::Json;
using tasks::querywalk::build_search_output;

// Feeds build_search_output six records of different forms and checks the counts, the sorted
// unique lists and how each record becomes an entry.
TEST(SearchDocumentTest, FormatsEachRecordByItsForm) {
  const Json records = Json::array({
      // fetched
      {{"url", "https://b.example/"},
       {"title", "B"},
       {"content", "text"},
       {"emails", {"x@b.jp", "a@b.jp"}},
       {"phones", {"03-1234-5678"}},
       {"error", nullptr},
       {"source_type", "ai_summary"}},
      // failed: no title of its own
      {{"url", "https://slow.example/"},
       {"error", "TimeoutError"},
       {"source_type", "organic_search"}},
      // the exception form keeps its link's title
      {{"url", "https://a.example/"},
       {"title", "Link"},
       {"error", "boom"},
       {"source_type", "unknown"}},
      // an exception without a message is no error
      {{"url", "https://b.example/"},
       {"title", nullptr},
       {"error", ""},
       {"source_type", "organic_search"}},
      // an empty record gives no entry
      Json::object(),
      {{"url", "https://c.example/"}, {"emails", {"a@b.jp"}}},
  });
  auto output = build_search_output(records, "検索語");
  const Json& document = output.document;

  // Three records are valid: the fetched one, the one with an empty error, and the bare one with
  // emails. The two with error text and the empty object are not valid.
  EXPECT_EQ(output.valid_results_count, 3u);
  // Six URLs are processed because every input record counts, including the empty object that
  // yields no entry.
  EXPECT_EQ(document["metadata"]["total_urls_processed"], 6);
  EXPECT_EQ(document["metadata"]["valid_results_count"], 3);
  EXPECT_EQ(document["metadata"]["query_used"], "検索語");
  // The URLs of all records, failed ones included, are sorted, and b.example appears only once.
  EXPECT_EQ(document["all_crawled_urls_unique"],
            Json({"https://a.example/", "https://b.example/", "https://c.example/",
                  "https://slow.example/"}));
  EXPECT_EQ(document["all_unique_emails_found"], Json({"a@b.jp", "x@b.jp"}));
  EXPECT_EQ(document["all_unique_phones_found"], Json({"03-1234-5678"}));
  // Entry rules: source_type becomes source_category; error text becomes error_details, and a
  // record without its own title gets "Error: " plus that text; failed records lose their content
  // and lists; a missing title becomes "N/A" and a missing source becomes null.
  const Json expected = Json::array({
      {{"url", "https://b.example/"},
       {"title", "B"},
       {"content", "text"},
       {"emails", {"x@b.jp", "a@b.jp"}},
       {"phones", {"03-1234-5678"}},
       {"source_category", "ai_summary"}},
      {{"url", "https://slow.example/"},
       {"title", "Error: TimeoutError"},
       {"content", nullptr},
       {"emails", Json::array()},
       {"phones", Json::array()},
       {"source_category", "organic_search"},
       {"error_details", "TimeoutError"}},
      {{"url", "https://a.example/"},
       {"title", "Link"},
       {"content", nullptr},
       {"emails", Json::array()},
       {"phones", Json::array()},
       {"source_category", "unknown"},
       {"error_details", "boom"}},
      {{"url", "https://b.example/"},
       {"title", nullptr},
       {"content", nullptr},
       {"emails", Json::array()},
       {"phones", Json::array()},
       {"source_category", "organic_search"}},
      {{"url", "https://c.example/"},
       {"title", "N/A"},
       {"content", nullptr},
       {"emails", {"a@b.jp"}},
       {"phones", Json::array()},
       {"source_category", nullptr}},
  });
  EXPECT_EQ(document["search_results"], expected);
  // Checks the document's top-level key order, not only its contents.
  std::vector<std::string> keys;
  for (const auto& item : document.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"metadata", "all_crawled_urls_unique",
                                            "all_unique_emails_found", "all_unique_phones_found",
                                            "search_results"}));
}

}  // namespace
