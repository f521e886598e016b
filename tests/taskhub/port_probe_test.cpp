#include "taskhub/port_probe.hpp"

#include <gtest/gtest.h>
#include <spdlog/pattern_formatter.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "taskhub/entry.hpp"
#include "support/log_capture.hpp"
#include "support/program_run.hpp"

namespace taskhub_test {
using namespace testsupport;
namespace {

namespace asio = boost::asio;

TEST(PortProbe, TellsListeningFromRefused) {
  asio::io_context io;
  asio::ip::tcp::acceptor listener(io, {asio::ip::make_address("127.0.0.1"), 0});
  EXPECT_TRUE(taskhub::is_port_in_use(listener.local_endpoint().port()));
  EXPECT_FALSE(taskhub::is_port_in_use(free_port()));
  // A host that cannot be resolved counts as free, not taken.
  EXPECT_FALSE(taskhub::is_port_in_use(free_port(), "no-such-host.invalid"));
}

TEST(PortProbe, PortOutOfRangeCountsAsTakenWithAWarning) {
  taskhub::logger.reset();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(taskhub::is_port_in_use(70000));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning (logger not init): Error checking port 70000 status: port must be 0-65535.\n");

  taskhub::logger = std::make_shared<spdlog::logger>("HarvestDesk");
  // With a logger, the warning is followed by a line giving the exception type and message.
  LogCapture lines({taskhub::logger}, std::make_unique<spdlog::pattern_formatter>("%l - %v"));
  EXPECT_TRUE(taskhub::is_port_in_use(-1));
  taskhub::logger.reset();
  EXPECT_EQ(lines.text(),
            "warning - Error checking port -1 status: port must be 0-65535.\n"
            "out_of_range: port must be 0-65535.\n");
}

}  // namespace
}  // namespace taskhub_test
