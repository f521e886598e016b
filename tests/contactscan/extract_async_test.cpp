#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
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

}  // namespace
