#pragma once

// Running the video link handler to completion on an event loop of its own.

// clang-format off
#include <utility>  // before Boost 1.74's awaitable.hpp, which needs it
#include <boost/asio/io_context.hpp>
// clang-format on

#include <exception>
#include <string>

#include "common/async.hpp"
#include "tasks/jobframe/base_task.hpp"
#include "tasks/sitesweep/youtube_handler.hpp"

namespace testsupport {

inline tasks::jobframe::Json run_youtube_handler(const std::string& url) {
  boost::asio::io_context loop;
  common::Semaphore semaphore(1);
  tasks::jobframe::Json record;
  std::exception_ptr failure;
  boost::asio::co_spawn(loop, tasks::sitesweep::process_youtube_url_async(url, semaphore),
                        [&](std::exception_ptr error, tasks::jobframe::Json value) {
                          failure = error;
                          record = std::move(value);
                        });
  loop.run();
  if (failure) std::rethrow_exception(failure);
  return record;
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
