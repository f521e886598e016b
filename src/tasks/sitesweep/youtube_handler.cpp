#include "tasks/sitesweep/youtube_handler.hpp"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

#include "common/errors.hpp"
#include "tasks/sitesweep/module_log.hpp"
#include "tasks/sitesweep/readers.hpp"
#include "tasks/sitesweep/records.hpp"
#include "transcript/client.hpp"

namespace tasks::sitesweep {

namespace {

namespace asio = boost::asio;
using jobframe::Json;

// The name of our transcript client in the texts of the missing-client path.
constexpr const char* kTranscriptLibrary = "hd_transcript";

// The transcript fetches of every run share these workers, as blocking calls
// share an event loop's default executor; sized like one.
asio::thread_pool& transcript_pool() {
  static asio::thread_pool pool(std::min(32u, std::thread::hardware_concurrency() + 4));
  return pool;
}

// The two failures that mean "nothing to read in that language": the crawl
// treats them alike.
bool is_no_transcript(const std::exception& error) {
  return dynamic_cast<const transcript::NoTranscriptFound*>(&error) != nullptr ||
         dynamic_cast<const transcript::TranscriptsDisabled*>(&error) != nullptr;
}

std::string joined_texts(const std::vector<transcript::Entry>& entries) {
  std::string text;
  for (const auto& entry : entries) {
    if (&entry != &entries.front()) text += ' ';
    text += entry.text;
  }
  return text;
}

// The 11 id characters after the first occurrence of `marker` that has them.
std::optional<std::string> id_after(std::string_view url, std::string_view marker) {
  auto is_id_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  };
  for (auto at = url.find(marker); at != std::string_view::npos; at = url.find(marker, at + 1)) {
    std::string_view id = url.substr(at + marker.size(), 11);
    if (id.size() == 11 && std::all_of(id.begin(), id.end(), is_id_char)) return std::string(id);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> get_youtube_video_id(std::string_view url) {
  // The links are "(https?://)?(www.)?" + one of these + the id, searched for
  // anywhere in the URL; in such a search the optional scheme and "www." change
  // nothing, so finding what follows them is the same test.
  for (std::string_view marker : {"youtube.com/watch?v=", "youtu.be/", "youtube.com/embed/"}) {
    if (auto id = id_after(url, marker)) return id;
  }
  return std::nullopt;
}

asio::awaitable<Json> process_youtube_url_async(std::string url, common::Semaphore& semaphore) {
  auto permit = co_await semaphore.acquire();
  const auto& log = module_logger();
  log->info("{}--- process_youtube [YOUTUBE]: {} ---", LOG_SOURCE_FILE(), url);

  std::optional<std::string> video_id = get_youtube_video_id(url);
  Json record =
      document_record(url, "youtube_transcript", "YouTube Video: " + video_id.value_or("Unknown"));
  if (optional_readers().transcript_client == nullptr) {
    record["error"] = std::string(kTranscriptLibrary) + " library not installed";
    log->error("Cannot process YouTube, {} is not installed: {}", kTranscriptLibrary, url);
    co_return record;
  }
  if (!video_id) {
    record["error"] = "Could not extract YouTube video ID";
    co_return record;
  }
  const std::string& id = *video_id;

  // Runs on a worker thread; shares only the id and writes only log lines.
  auto sync_get_transcript = [id, log]() -> std::string {
    transcript::Client client;
    std::vector<transcript::Entry> entries;
    try {
      entries = client.fetch(id, {"ja"});
      log->info("{}Found Japanese transcript for {}.", LOG_SOURCE_FILE(), id);
    } catch (const transcript::TranscriptError& error) {
      if (!is_no_transcript(error)) throw;
      log->warn("Japanese transcript not found for {}. Trying English.", id);
      entries = client.fetch(id, {"en"});
      log->info("{}Found English transcript for {}.", LOG_SOURCE_FILE(), id);
    }
    return joined_texts(entries);
  };

  try {
    record["body_text"] = co_await common::run_on_pool(transcript_pool(), sync_get_transcript);
    log->info("{}Successfully fetched transcript for YouTube video: {}", LOG_SOURCE_FILE(), id);
  } catch (const std::exception& error) {
    if (is_no_transcript(error)) {
      log->warn("No transcript found for YouTube video: {}", id);
      record["error"] = "NoTranscriptFound";
      record["body_text"] = "No transcript available for this video.";
    } else {
      // C++ exceptions carry no trace of where they were thrown; the kind and
      // text stand in for it on a line of their own.
      log->error("Failed to process YouTube URL {}: {}\n{}: {}", url, error.what(),
                 common::kind_name(error), error.what());
      record["error"] = "YouTubeProcessingError: " + common::kind_name(error);
      record["body_text"] = "Error processing YouTube video: " + std::string(error.what());
    }
  }
  co_return record;
}

}  // namespace tasks::sitesweep
