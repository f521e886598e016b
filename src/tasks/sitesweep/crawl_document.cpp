/*
 * Builds the crawl's result document from the per-page records. Records with a non-empty
 * original_url are grouped by host, and each is copied without its bulky keys and tagged with its
 * 1-based position. URLs, e-mails and phones from all records are gathered into sorted,
 * duplicate-free lists. A summary of the run sits next to these lists.
 */
#include <set>

#include "common/errors.hpp"
#include "common/url.hpp"
#include "tasks/sitesweep/crawl_task.hpp"

namespace tasks::sitesweep {

using jobframe::Json;

namespace {

// Keys too bulky or internal for the result document.
bool left_out_of_document(const std::string& key) {
  return key == "html_content" || key == "markdown_content" || key == "normalized_base_url";
}

void collect_texts(const Json& record, const char* key, std::set<std::string>& into) {
  auto found = record.find(key);
  if (found == record.end() || !found->is_array()) return;
  for (const auto& text : *found) into.insert(text.get<std::string>());
}

}  // namespace

Json CrawlTask::_prepare_final_json(const Json& results_data, std::size_t visited_count,
                                    const std::string& link_selector, int max_depth) const {
  Json groups = Json::object();
  // std::set<std::string> orders by unsigned bytes, which for UTF-8 is code point order.
  std::set<std::string> urls, emails, phones;
  std::size_t index = 0;
  for (const auto& record : results_data) {
    // index counts every record, grouped or not, so index_overall is the record's position in
    // results_data; for example, if the second record is skipped, the third still gets index 3.
    ++index;
    if (!record.is_object()) throw common::TypeError("a crawl record must be a mapping");
    auto original_url = record.find("original_url");
    if (original_url != record.end() && original_url->is_string() &&
        !original_url->get_ref<const std::string&>().empty()) {
      const auto& url = original_url->get_ref<const std::string&>();
      urls.insert(url);
      std::string group = common::url::netloc(url);
      // A URL whose netloc is empty lands in the group local_file.
      if (group.empty()) group = "local_file";
      Json entry = {{"index_overall", index}};
      for (const auto& [key, value] : record.items()) {
        if (!left_out_of_document(key)) entry[key] = value;
      }
      if (!groups.contains(group)) groups[group] = Json::array();
      groups[group].push_back(std::move(entry));
    }
    // E-mails and phones are collected from every record, even one without a usable original_url.
    collect_texts(record, "emails", emails);
    collect_texts(record, "phones", phones);
  }
  return {
      {"crawl_summary",
       {{"start_url", params().get("url")},
        {"link_selector", link_selector},
        {"max_depth", max_depth},
        {"total_urls_processed", results_data.size()},
        {"unique_urls_visited", visited_count}}},
      {"results_by_domain", std::move(groups)},
      {"all_crawled_urls_unique", urls},
      {"all_unique_emails_found", emails},
      {"all_unique_phones_found", phones},
  };
}

}  // namespace tasks::sitesweep
