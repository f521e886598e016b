#include "tasks/sitesweep/records.hpp"

namespace tasks::sitesweep {

using jobframe::Json;

namespace {

// The keys from title to error, which both forms share.
void add_content_keys(Json& record, Json title) {
  record["title"] = std::move(title);
  record["body_text"] = nullptr;
  record["html_content"] = nullptr;
  record["markdown_content"] = nullptr;
  record["emails"] = Json::array();
  record["phones"] = Json::array();
  record["extracted_links"] = Json::array();
  record["error"] = nullptr;
}

}  // namespace

Json web_page_record(std::string original_url, std::string normalized_base_url, int depth) {
  Json record = Json::object();
  record["original_url"] = std::move(original_url);
  record["normalized_base_url"] = std::move(normalized_base_url);
  record["depth"] = depth;
  record["content_type"] = "html";
  add_content_keys(record, nullptr);
  return record;
}

Json document_record(std::string original_url, std::string content_type, std::string title) {
  Json record = Json::object();
  record["original_url"] = std::move(original_url);
  record["content_type"] = std::move(content_type);
  add_content_keys(record, std::move(title));
  return record;
}

Json crawl_link(std::string url, std::string text) {
  Json link = Json::object();
  link["url"] = std::move(url);
  link["text"] = std::move(text);
  return link;
}

}  // namespace tasks::sitesweep
