#pragma once

// The crawl's handler for links to videos: the record of a video is its
// transcript, fetched from the video site's transcript service.

// clang-format off
// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <utility>
#include <boost/asio/awaitable.hpp>
// clang-format on

#include <optional>
#include <string>
#include <string_view>

#include "common/async.hpp"
#include "tasks/jobframe/base_task.hpp"

namespace tasks::sitesweep {

// The 11-character id of a video link: a watch URL of youtube.com whose query
// starts with v, a youtu.be short link or a youtube.com embed URL, found
// anywhere in `url` and matched case-sensitively; nullopt for anything else.
std::optional<std::string> get_youtube_video_id(std::string_view url);

// The document-form PageRecord of a video link, its body the transcript in
// Japanese, else English. Holds one permit of `semaphore` for the whole call,
// so the semaphore must outlive it. The blocking fetch runs on a thread pool
// of this module (created on first use, shared by all runs of the process)
// while the caller's event loop goes on. Every failure ends as the record's
// error text; nothing is thrown.
boost::asio::awaitable<jobframe::Json> process_youtube_url_async(std::string url,
                                                                 common::Semaphore& semaphore);

}  // namespace tasks::sitesweep
