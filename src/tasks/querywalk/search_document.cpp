/*
 * Turns the driver's scrape records into the SearchOutputData document. build_search_output walks
 * the records, skips falsy ones and has format_result map each to an entry while adding its email
 * and phone strings to run-wide sets. Entries without truthy error_details are counted as valid.
 * The metadata block carries the query, a Japanese description, a timestamp and the counts, and
 * the collected URLs, emails and phones are emitted sorted and without duplicates.
 */
#include <set>

#include "common/pystr.hpp"
#include "common/timestamp.hpp"
#include "tasks/querywalk/search_task.hpp"

namespace tasks::querywalk {

using jobframe::Json;

namespace {

// A missing key gives the fallback; a key present with a null value returns null, not the
// fallback.
Json value_or(const Json& record, const char* key, Json fallback) {
  auto found = record.find(key);
  return found != record.end() ? *found : fallback;
}

// An error counts only when present, non-null and not the empty string, so {"error": ""} is
// treated as a success.
bool carries_error(const Json& record) {
  auto error = record.find("error");
  return error != record.end() && !error->is_null() && *error != "";
}

// Only string items of an array are kept; a missing key or a non-array value adds nothing.
void add_texts(const Json& record, const char* key, std::set<std::string>& into) {
  auto found = record.find(key);
  if (found == record.end() || !found->is_array()) return;
  for (const Json& item : *found) {
    if (item.is_string()) into.insert(item.get<std::string>());
  }
}

// SearchResultEntry of one record, adding its contacts to the run's sets.
Json format_result(const Json& data, std::set<std::string>& emails, std::set<std::string>& phones) {
  // Contacts are gathered before the error check, so a failed record's emails and phones still
  // reach the run totals even though its entry lists are emptied.
  add_texts(data, "emails", emails);
  add_texts(data, "phones", phones);
  Json entry = Json::object();
  if (carries_error(data)) {
    const Json& error = data["error"];
    entry["url"] = value_or(data, "url", "Unknown URL");
    // An existing title, even a null one, wins; otherwise the error text is used, e.g. error
    // "TimeoutError" gives title "Error: TimeoutError".
    entry["title"] = data.contains("title")
                         ? data["title"]
                         : Json("Error: " + (error.is_string() ? error.get<std::string>()
                                                               : common::pystr::value(error)));
    entry["content"] = nullptr;
    entry["emails"] = Json::array();
    entry["phones"] = Json::array();
    entry["source_category"] = value_or(data, "source_type", Json());
    // error_details appears only on failed entries; build_search_output counts an entry as valid
    // when this is falsy or absent.
    entry["error_details"] = error;
  } else {
    entry["url"] = value_or(data, "url", Json());
    entry["title"] = value_or(data, "title", "N/A");
    entry["content"] = value_or(data, "content", Json());
    entry["emails"] = value_or(data, "emails", Json::array());
    entry["phones"] = value_or(data, "phones", Json::array());
    entry["source_category"] = value_or(data, "source_type", Json());
  }
  return entry;
}

// std::set iterates in ascending order, so the array comes out sorted and unique.
Json sorted(const std::set<std::string>& texts) {
  return Json(std::vector(texts.begin(), texts.end()));
}

}  // namespace

SearchOutput build_search_output(const Json& records, const Json& query) {
  std::set<std::string> emails, phones, urls;
  Json search_results = Json::array();
  SearchOutput output;
  for (const Json& record : records) {
    // Records pystr::truthy rejects get no entry, yet still count in total_urls_processed, which
    // is records.size().
    if (!common::pystr::truthy(record)) continue;
    Json entry = format_result(record, emails, phones);
    if (!common::pystr::truthy(entry.value("error_details", Json()))) ++output.valid_results_count;
    // Only string URLs enter the unique set; a failed entry's "Unknown URL" fallback is a string
    // and is included too.
    if (entry["url"].is_string()) urls.insert(entry["url"].get<std::string>());
    search_results.push_back(std::move(entry));
  }
  // A non-string query is rendered with pystr::value for the description text, while query_used
  // keeps the original JSON value.
  std::string query_text =
      query.is_string() ? query.get<std::string>() : common::pystr::value(query);
  Json metadata = Json::object();
  metadata["source_type"] = "google_search_and_scrape_results";
  metadata["query_used"] = query;
  metadata["description"] =
      "Google検索で「" + query_text +
      "」と検索し、各結果ページのコンテンツを取得した結果です。'source_category'='ai_summary'"
      "の場合は、「ＡＩによる概要」の結果です。'source_category'='organic_search'の場合は、"
      "「Google検索」の結果です。";
  metadata["timestamp"] = common::iso_timestamp_now();
  metadata["total_urls_processed"] = records.size();
  metadata["valid_results_count"] = output.valid_results_count;
  output.document = Json::object();
  output.document["metadata"] = std::move(metadata);
  output.document["all_crawled_urls_unique"] = sorted(urls);
  output.document["all_unique_emails_found"] = sorted(emails);
  output.document["all_unique_phones_found"] = sorted(phones);
  output.document["search_results"] = std::move(search_results);
  return output;
}

}  // namespace tasks::querywalk
