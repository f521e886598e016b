#pragma once

// Running the video link handler to completion on an event loop of its own.

#include <string>

#include "common/async.hpp"
#include "support/run_coroutine.hpp"
#include "tasks/jobframe/base_task.hpp"
#include "tasks/sitesweep/youtube_handler.hpp"

namespace testsupport {

inline tasks::jobframe::Json run_youtube_handler(const std::string& url) {
  common::Semaphore semaphore(1);
  return run(tasks::sitesweep::process_youtube_url_async(url, semaphore));
}

// The document-form record with the given values, keys in output order.
inline tasks::jobframe::Json expected_record(const std::string& url, const std::string& title,
                                             tasks::jobframe::Json body_text,
                                             tasks::jobframe::Json error) {
  using Json = tasks::jobframe::Json;
  Json record = Json::object();
  record["original_url"] = url;
  record["content_type"] = "youtube_transcript";
  record["title"] = title;
  record["body_text"] = std::move(body_text);
  record["html_content"] = nullptr;
  record["markdown_content"] = nullptr;
  record["emails"] = Json::array();
  record["phones"] = Json::array();
  record["extracted_links"] = Json::array();
  record["error"] = std::move(error);
  return record;
}

}  // namespace testsupport
