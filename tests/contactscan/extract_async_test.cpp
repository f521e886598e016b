#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <string>
#include <vector>

#include "utils/contactscan/contactscan.hpp"

namespace {

namespace asio = boost::asio;
using namespace utils::contactscan;

// The tasks await both services in turn on their run's io_context, with or without a page.
TEST(ExtractAsync, AwaitsEmailsThenPhonesWithoutAPage) {
  asio::io_context io;
  auto both = [](std::string text) -> asio::awaitable<std::vector<std::string>> {
    std::vector<std::string> out = co_await extract_emails_from_page_async(nullptr, text);
    for (std::string& phone : co_await extract_phones_from_page_async(nullptr, text)) {
      out.push_back(std::move(phone));
    }
    co_return out;
  };
  auto result =
      asio::co_spawn(io, both("お問い合わせ info@example.jp TEL 03-1234-5678"), asio::use_future);
  io.run();
  EXPECT_EQ(result.get(), (std::vector<std::string>{"info@example.jp", "03-1234-5678"}));
}

// A long scan must leave the loop free for the run's other pages: work queued
// after the scan began runs before the scan ends.
TEST(ExtractAsync, ScansOffTheCallersLoop) {
  asio::io_context io;
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "03 1234 5678 90 ";
  bool done = false;
  int turns_during_scan = -1;
  int turns = 0;
  auto scan = [&](auto extract) -> asio::awaitable<void> {
    co_await extract(nullptr, text);
    turns_during_scan = turns;
    done = true;
  };
  auto other_page = [&]() -> asio::awaitable<void> {
    while (!done) {
      ++turns;
      co_await asio::post(io, asio::use_awaitable);
    }
  };
  for (auto extract : {&extract_emails_from_page_async, &extract_phones_from_page_async}) {
    done = false;
    turns = 0;
    // The scan starts first: run on the loop, it would end before the other page's first turn.
    asio::co_spawn(io, scan(extract), asio::detached);
    asio::co_spawn(io, other_page(), asio::detached);
    io.restart();
    io.run();
    EXPECT_GT(turns_during_scan, 0);
  }
}

}  // namespace
