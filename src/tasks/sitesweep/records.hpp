#pragma once

// The crawl's records, built with their keys in output order.

#include <string>

#include "tasks/jobframe/base_task.hpp"

namespace tasks::sitesweep {

// PageRecord of a web page, as the page fetcher starts it: original_url,
// normalized_base_url, depth, content_type "html", title, body_text,
// html_content, markdown_content (null), emails, phones, extracted_links
// (empty), error (null).
jobframe::Json web_page_record(std::string original_url, std::string normalized_base_url,
                               int depth);

// PageRecord of a document (PDF, Office file, video transcript), as its
// handler starts it: original_url, content_type, title, body_text,
// html_content, markdown_content (null), emails, phones, extracted_links
// (empty), error (null).
jobframe::Json document_record(std::string original_url, std::string content_type,
                               std::string title);

// CrawlLink: url, text.
jobframe::Json crawl_link(std::string url, std::string text);

}  // namespace tasks::sitesweep
