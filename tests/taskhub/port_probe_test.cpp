#include "taskhub/port_probe.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <sstream>

#include "taskhub/entry.hpp"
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
  EXPECT_FALSE(taskhub::is_port_in_use(free_port(), "no-such-host.invalid"));
}

TEST(PortProbe, PortOutOfRangeCountsAsTakenWithAWarning) {
  taskhub::logger.reset();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(taskhub::is_port_in_use(70000));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning (logger not init): Error checking port 70000 status: port must be 0-65535.\n");

  std::ostringstream lines;
  taskhub::logger = std::make_shared<spdlog::logger>(
      "HarvestDesk", std::make_shared<spdlog::sinks::ostream_sink_st>(lines));
  taskhub::logger->set_pattern("%l - %v");
  EXPECT_TRUE(taskhub::is_port_in_use(-1));
  taskhub::logger.reset();
  EXPECT_EQ(lines.str(),
            "warning - Error checking port -1 status: port must be 0-65535.\n"
            "out_of_range: port must be 0-65535.\n");
}

}  // namespace
}  // namespace taskhub_test
