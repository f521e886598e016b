// The handler with the transcript client switched off at module start-up; a
// binary of its own, since the readers are probed once per process.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/log_capture.hpp"
#include "tasks/sitesweep/module_log.hpp"
#include "tasks/sitesweep/readers.hpp"
#include "tasks/sitesweep/youtube_handler.hpp"
#include "transcript/youtube_handler_support.hpp"

namespace {

// The variable has to be set before start_module, since the readers are probed once per process;
// the null client confirms the transcript reader is off. URLs with and without a video id give the
// same error and the same two log lines, differing only in the title, so the missing client is
// reported before the id is checked.
TEST(YoutubeHandlerWithoutClient, MissingClientComesBeforeTheIdTest) {
  setenv("HARVESTDESK_DISABLE_READERS", "transcript", 1);
  tasks::sitesweep::start_module();
  // The capture is attached to the module logger after start_module has set it up.
  testsupport::LogCapture log({tasks::sitesweep::module_logger()});
  ASSERT_EQ(tasks::sitesweep::optional_readers().transcript_client, nullptr);

  struct Case {
    std::string url, title;
  };
  for (const Case& c : std::vector<Case>{
           {"https://www.youtube.com/watch?v=dQw4w9WgXcQ", "YouTube Video: dQw4w9WgXcQ"},
           {"https://www.youtube.com/watch?list=x", "YouTube Video: Unknown"},
       }) {
    SCOPED_TRACE(c.url);
    // Cleared for each case so the entries hold only this URL's lines.
    log.clear();
    auto record = testsupport::run_youtube_handler(c.url);
    // The records are compared as dumped text, so key order counts as well as the values.
    EXPECT_EQ(record.dump(), testsupport::expected_record(c.url, c.title, nullptr,
                                                          "hd_transcript library not installed")
                                 .dump());
    EXPECT_EQ(log.entries(),
              (std::vector<std::string>{
                  "info|" + tasks::sitesweep::LOG_SOURCE_FILE() +
                      "--- process_youtube [YOUTUBE]: " + c.url + " ---",
                  "error|Cannot process YouTube, hd_transcript is not installed: " + c.url}));
  }
}

}  // namespace
