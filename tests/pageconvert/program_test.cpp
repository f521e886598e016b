// The pageconvert program: its printed lines, the preview and output.md.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "leftovers.hpp"
#include "support/fixture_server.hpp"
#include "support/program_run.hpp"
#include "support/temp_dir.hpp"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// A list, so that each item takes one line of Markdown.
std::string numbered_items(int count) {
  // Wrapped in a list so each item converts to one Markdown line, the form numbered_lines expects.
  std::string html = "<html><body><ul>";
  for (int i = 1; i <= count; ++i) html += "<li>line " + std::to_string(i) + "</li>";
  return html + "</ul></body></html>";
}

std::string numbered_lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "- line " + std::to_string(i) + "\n";
  return text;
}

class ProgramTest : public ::testing::Test {
 protected:
  // In the shell script, $0 is the scratch folder and $1 and $2 are the binary and URL. exec
  // replaces the shell, so the converter itself becomes the child. DISPLAY and WAYLAND_DISPLAY are
  // passed as nullopt; the first test's expected "No display" INFO line relies on that.
  testsupport::ProgramRun convert(const std::string& path) {
    const std::string url = server_.url(path);
    // Started from the scratch folder, where it writes output.md.
    return testsupport::run_program({"/bin/sh", "-c", "cd \"$0\" && exec \"$1\" \"$2\"",
                                     work_.path().string(), PAGECONVERT_BINARY, url},
                                    {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
  }

  // Every test ends by requiring that nothing it started still runs, after waiting up to 30
  // seconds for stragglers.
  void TearDown() override { EXPECT_THAT(pageconvert_test::running_descendants(), IsEmpty()); }

  testsupport::FixtureServer server_;
  testsupport::TempDir work_;
};

TEST_F(ProgramTest, PreviewsFifteenLinesAndKeepsTheLastSuccessInOutputMd) {
  server_.route("/fifteen", testsupport::FixtureResponse{200, "text/html", numbered_items(15), {}});
  server_.route("/sixteen", testsupport::FixtureResponse{200, "text/html", numbered_items(16), {}});
  server_.route("/empty",
                testsupport::FixtureResponse{200, "text/html", "<html><body> </body></html>", {}});
  const auto output_md = work_.path() / "output.md";

  auto fifteen = convert("/fifteen");
  EXPECT_EQ(fifteen.exit_code, 0);
  const std::string header =
      "\n--- Processing URL: " + server_.url("/fifteen") + " (selector: body) ---\n";
  // The preview closes with a 54-dash rule and the whole URL block with a 50-dash one.
  EXPECT_EQ(fifteen.out,
            header + "\n--- Converted Markdown (first 15 lines for console preview) ---\n" +
                numbered_lines(15) + std::string(54, '-') + "\n" + std::string(50, '-') + "\n");
  EXPECT_THAT(
      fifteen.err,
      HasSubstr("INFO - pageconvert - No display (neither DISPLAY nor WAYLAND_DISPLAY is set)"));
  EXPECT_THAT(fifteen.err, HasSubstr("INFO - pageconvert - Application finished."));

  auto sixteen = convert("/sixteen");
  EXPECT_EQ(sixteen.exit_code, 0);
  EXPECT_THAT(sixteen.out, HasSubstr(numbered_lines(15) + "...\n" + std::string(54, '-') + "\n"));
  EXPECT_EQ(testsupport::read_file(output_md), "\n" + numbered_lines(16));

  auto empty = convert("/empty");
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_EQ(empty.out, "\n--- Processing URL: " + server_.url("/empty") +
                           " (selector: body) ---\n" +
                           "Failed to retrieve and convert content from " + server_.url("/empty") +
                           "\n" + std::string(50, '-') + "\n");
  EXPECT_THAT(empty.err,
              HasSubstr("WARNING - pageconvert - Could not retrieve and convert content from " +
                        server_.url("/empty")));
  // Still the sixteen-line result: the failed conversion wrote nothing over it.
  EXPECT_EQ(testsupport::read_file(output_md), "\n" + numbered_lines(16));
}

TEST_F(ProgramTest, OutputMdThatCannotBeWrittenEndsWithOneErrorLine) {
  server_.route("/page", testsupport::FixtureResponse{200, "text/html", numbered_items(2), {}});
  // A directory in output.md's place makes the write fail with "Is a directory".
  std::filesystem::create_directory(work_.path() / "output.md");

  auto run = convert("/page");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.err, HasSubstr("ERROR - pageconvert - Cannot write output.md: Is a directory\n"));
  // The failure has to be reported as a single logged line rather than an uncaught exception, and
  // the run must not log that it finished.
  EXPECT_THAT(run.err, Not(HasSubstr("terminate called")));
  EXPECT_THAT(run.err, Not(HasSubstr("Application finished.")));
}

}  // namespace
