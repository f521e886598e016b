/*
 * Checks the YouTube handler of the sitesweep task against a local fake video site that it reaches
 * through the HARVESTDESK_TRANSCRIPT_BASE_URL environment variable. The tests cover which link
 * forms yield a video ID, the exact record and log lines for each transcript outcome, and how many
 * requests the site receives. They also cover how a refused connection is reported and how the
 * semaphore permit bounds concurrent fetches. Log expectations are "level|text" strings read back
 * from a capture attached to the module logger.
 */
#include "tasks/sitesweep/youtube_handler.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/log_capture.hpp"
#include "tasks/sitesweep/module_log.hpp"
#include "tasks/sitesweep/readers.hpp"
#include "transcript/fake_video_site.hpp"
#include "transcript/youtube_handler_support.hpp"

namespace {

using tasks::jobframe::Json;
using tasks::sitesweep::get_youtube_video_id;
using testsupport::expected_record;
using testsupport::FakeTrack;
using testsupport::FakeVideo;
using testsupport::FakeVideoSite;
using testsupport::track_xml;
using namespace std::chrono_literals;

// Taken together, the cases require an ID of exactly eleven letters, digits, '-' or '_' right
// after "v=", "youtu.be/" or "embed/". Trailing characters are ignored, so "dQw4w9WgXcQextra"
// still yields the first eleven. The host match is case-sensitive, and a "v" that is not the first
// query parameter is not found. A broken first link does not stop the search, so the second link's
// ID wins.
TEST(GetYoutubeVideoId, LinkForms) {
  struct Case {
    std::string url;
    std::optional<std::string> id;
  };
  for (const Case& c : std::vector<Case>{
           {"https://www.youtube.com/watch?v=dQw4w9WgXcQ", "dQw4w9WgXcQ"},
           {"http://youtube.com/watch?v=dQw4w9WgXcQ", "dQw4w9WgXcQ"},
           {"youtube.com/watch?v=dQw4w9WgXcQ", "dQw4w9WgXcQ"},
           {"https://m.youtube.com/watch?v=dQw4w9WgXcQ&t=42s", "dQw4w9WgXcQ"},
           {"https://www.youtube.com/watch?v=dQw4w9WgXcQextra", "dQw4w9WgXcQ"},
           {"https://youtu.be/a-b_c-d_e-f", "a-b_c-d_e-f"},
           {"youtu.be/AbCdEfGhIjK?si=x", "AbCdEfGhIjK"},
           {"https://www.youtube.com/embed/dQw4w9WgXcQ?autoplay=1", "dQw4w9WgXcQ"},
           {"see https://example.com/?u=youtube.com/watch?v=dQw4w9WgXcQ", "dQw4w9WgXcQ"},
           {"https://youtube.com/watch?v=short https://youtu.be/SECONDxxxxx", "SECONDxxxxx"},
           {"https://www.youtube.com/watch?list=PL1&v=dQw4w9WgXcQ", std::nullopt},
           {"https://www.youtube.com/watch?v=dQw4w9WgXc", std::nullopt},
           {"https://www.youtube.com/watch?v=dQw4w9Wg.cQ", std::nullopt},
           {"https://www.YouTube.com/watch?v=dQw4w9WgXcQ", std::nullopt},
           {"https://www.youtube.com/shorts/dQw4w9WgXcQ", std::nullopt},
           {"https://vimeo.com/12345678901", std::nullopt},
           {"", std::nullopt},
       }) {
    EXPECT_EQ(get_youtube_video_id(c.url), c.id) << c.url;
  }
}

// Fixture that wires the module logger into a capture before each test and clears the site
// override afterwards.
class YoutubeHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    // The module must be started before module_logger() is read, which is why log_ is an optional
    // filled here rather than in the constructor.
    tasks::sitesweep::start_module();
    log_.emplace(std::vector{tasks::sitesweep::module_logger()});
  }
  // Unsetting the variable keeps one test's fake site address from leaking into the next test.
  void TearDown() override { unsetenv("HARVESTDESK_TRANSCRIPT_BASE_URL"); }

  static void use_site(const std::string& base_url) {
    setenv("HARVESTDESK_TRANSCRIPT_BASE_URL", base_url.c_str(), 1);
  }
  // Builds the expected text of an info-level line, which carries the handler's source-file prefix
  // between the level and the message.
  static std::string info(const std::string& text) {
    return "info|" + tasks::sitesweep::LOG_SOURCE_FILE() + text;
  }
  static std::string start_line(const std::string& url) {
    return info("--- process_youtube [YOUTUBE]: " + url + " ---");
  }

  std::optional<testsupport::LogCapture> log_;  // attached once the module logger exists
};

// Each key is an eleven-character ID, so the handler's extractor accepts it. The fields set on
// each video select one outcome: caption tracks, captions disabled, a failed playability status,
// or an HTTP 500 from the player endpoint.
std::map<std::string, FakeVideo> handler_videos() {
  FakeVideo both, english, german, mail, off, gone, busy;
  // The "世界 " segment keeps its trailing space, so joining with single spaces gives "こんにちは 世界  です"
  // with two spaces. The handler therefore does not trim segments.
  both.tracks = {{"en", false, track_xml({"Hello"})},
                 {"ja", false, track_xml({"こんにちは", "世界 ", "です"})}};
  english.tracks = {{"en", false, track_xml({"Hello", "world"})}};
  german.tracks = {{"de", false, track_xml({"Hallo"})}};
  mail.tracks = {{"en", false, track_xml({"write to info@example.com", "or call 03-1234-5678"})}};
  off.captions = false;
  gone.status = "ERROR";
  gone.reason = "This video is unavailable";
  busy.player_status = 500;
  return {{"BothLang_01", both}, {"EnglishOnly", english}, {"GermanOnly1", german},
          {"MailInText1", mail}, {"CaptionsOff", off},     {"VideoGone01", gone},
          {"ServerBusy1", busy}};
}

// Each URL is run once through the handler, and the resulting record, its log lines and its
// request count are all checked exactly.
TEST_F(YoutubeHandler, RecordsAndLogLines) {
  FakeVideoSite site(handler_videos());
  use_site(site.base_url());
  const std::string watch = "https://www.youtube.com/watch?v=";
  struct Case {
    std::string url;
    Json expected;
    std::vector<std::string> log;
    std::size_t requests;
  };
  auto found_ja = [&](const std::string& id) {
    return std::vector<std::string>{
        start_line(watch + id), info("Found Japanese transcript for " + id + "."),
        info("Successfully fetched transcript for YouTube video: " + id)};
  };
  // Every case that lacks a Japanese track logs the same warning before trying English, so English
  // lookups share this prefix.
  auto after_japanese = [&](const std::string& id, std::vector<std::string> rest) {
    std::vector<std::string> lines{
        start_line(watch + id),
        "warning|Japanese transcript not found for " + id + ". Trying English."};
    lines.insert(lines.end(), rest.begin(), rest.end());
    return lines;
  };
  auto english_found = [&](const std::string& id) {
    return after_japanese(id, {info("Found English transcript for " + id + "."),
                               info("Successfully fetched transcript for YouTube video: " + id)});
  };
  auto none_found = [&](const std::string& id) {
    return after_japanese(id, {"warning|No transcript found for YouTube video: " + id});
  };
  // The error line repeats the message after a "TranscriptError:" line, which is the error's type
  // and text as the handler logs them.
  auto failed = [&](const std::string& id, const std::string& message) {
    return std::vector<std::string>{start_line(watch + id), "error|Failed to process YouTube URL " +
                                                                watch + id + ": " + message +
                                                                "\nTranscriptError: " + message};
  };
  const std::string gone_message =
      "video VideoGone01 cannot be played (ERROR: This video is unavailable)";
  const std::string busy_message = "the service answered the player request with HTTP 500";
  const std::string no_transcript = "No transcript available for this video.";

  // In these counts, a found English transcript costs one request more than finding no transcript
  // at all, and both cost more than a direct Japanese hit. Playability and player failures stop
  // after two requests.
  std::vector<Case> cases = {
      {watch + "BothLang_01",
       expected_record(watch + "BothLang_01", "YouTube Video: BothLang_01", "こんにちは 世界  です",
                       nullptr),
       found_ja("BothLang_01"), 3},
      {watch + "EnglishOnly",
       expected_record(watch + "EnglishOnly", "YouTube Video: EnglishOnly", "Hello world", nullptr),
       english_found("EnglishOnly"), 5},
      {watch + "MailInText1",
       expected_record(watch + "MailInText1", "YouTube Video: MailInText1",
                       "write to info@example.com or call 03-1234-5678", nullptr),
       english_found("MailInText1"), 5},
      {watch + "GermanOnly1",
       expected_record(watch + "GermanOnly1", "YouTube Video: GermanOnly1", no_transcript,
                       "NoTranscriptFound"),
       none_found("GermanOnly1"), 4},
      {watch + "CaptionsOff",
       expected_record(watch + "CaptionsOff", "YouTube Video: CaptionsOff", no_transcript,
                       "NoTranscriptFound"),
       none_found("CaptionsOff"), 4},
      {watch + "VideoGone01",
       expected_record(watch + "VideoGone01", "YouTube Video: VideoGone01",
                       "Error processing YouTube video: " + gone_message,
                       "YouTubeProcessingError: TranscriptError"),
       failed("VideoGone01", gone_message), 2},
      {watch + "ServerBusy1",
       expected_record(watch + "ServerBusy1", "YouTube Video: ServerBusy1",
                       "Error processing YouTube video: " + busy_message,
                       "YouTubeProcessingError: TranscriptError"),
       failed("ServerBusy1", busy_message), 2},
      {"https://www.YouTube.com/watch?v=BothLang_01",
       expected_record("https://www.YouTube.com/watch?v=BothLang_01", "YouTube Video: Unknown",
                       nullptr, "Could not extract YouTube video ID"),
       {start_line("https://www.YouTube.com/watch?v=BothLang_01")},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    log_->clear();
    // The site's target list only grows, so the count is taken before each run and the difference
    // is the number of requests made for this URL alone.
    std::size_t before = site.targets().size();
    Json record = testsupport::run_youtube_handler(c.url);
    // Comparing serialised text makes key order and null-versus-string fields part of what must
    // match.
    EXPECT_EQ(record.dump(), c.expected.dump());
    EXPECT_EQ(log_->entries(), c.log);
    EXPECT_EQ(site.targets().size() - before, c.requests);
  }
}

// The server is destroyed at the end of the inner scope, so its origin names an address that no
// longer accepts connections. That turns the fetch into a transfer failure instead of a transcript
// failure.
TEST_F(YoutubeHandler, NetworkFailureIsAProcessingError) {
  std::string closed;
  {
    testsupport::FixtureServer gone;
    closed = gone.origin();
  }
  use_site(closed);
  Json record = testsupport::run_youtube_handler("https://youtu.be/BothLang_01");
  EXPECT_EQ(record["error"], "YouTubeProcessingError: TransferError");
  EXPECT_TRUE(
      record["body_text"].get<std::string>().starts_with("Error processing YouTube video: "));
  auto lines = log_->entries();
  // Only the start line and the error line are expected, because the failure happens before any
  // language lookup is logged.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(
      lines[1].starts_with("error|Failed to process YouTube URL https://youtu.be/BothLang_01: "));
}

TEST_F(YoutubeHandler, HoldsItsPermitWhileTheWorkerFetches) {
  FakeVideo slow;
  slow.tracks = {{"ja", false, track_xml({"ゆっくり"})}};
  slow.track_delay = 300ms;
  // Two fetches overlap only when two permits allow it, and only because the
  // workers leave the event loop free: then the two tracks wait for each other.
  for (std::size_t permits : {1u, 2u}) {
    SCOPED_TRACE(permits);
    // With two permits, a gate of two makes each track response wait until both requests have
    // arrived. The test can then finish only if the two fetches really overlap.
    slow.track_gate = permits > 1 ? std::make_shared<testsupport::Gate>(2) : nullptr;
    FakeVideoSite site({{"SlowVideo01", slow}});
    use_site(site.base_url());
    boost::asio::io_context loop;
    common::Semaphore semaphore(permits);
    int finished = 0;
    for (int i = 0; i < 2; ++i) {
      boost::asio::co_spawn(
          loop,
          tasks::sitesweep::process_youtube_url_async("https://youtu.be/SlowVideo01", semaphore),
          [&](std::exception_ptr error, Json record) {
            EXPECT_FALSE(error);
            EXPECT_EQ(record["body_text"], "ゆっくり");
            ++finished;
          });
    }
    loop.run();
    EXPECT_EQ(finished, 2);
    // All permits must be back once both coroutines finish, so the handler releases its permit on
    // the success path.
    EXPECT_EQ(semaphore.available(), permits);
    // The site's peak concurrency equals the permit count: one permit serialises the two fetches,
    // and two let them run at once.
    EXPECT_EQ(site.server().max_concurrent(), static_cast<int>(permits));
  }
}

}  // namespace
