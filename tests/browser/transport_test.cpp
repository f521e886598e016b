// The protocol connection against a stand-in browser on socket pairs: framing,
// one writer under load, error and unreadable replies, a failing handler, and a
// browser that goes away mid-call. No Chromium needed.

#include <gmock/gmock.h>
#include <sys/socket.h>

#include <boost/asio/detached.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "browser/connection.hpp"
#include "browser_fixture.hpp"

namespace browser_test {
namespace {

using namespace std::chrono_literals;
using browser::Connection;
using browser::Deadline;
using browser::json;
using ::testing::HasSubstr;

// The browser's side of both pipes, on the test's io_context.
class StandIn {
 public:
  explicit StandIn(asio::io_context& io, std::size_t max_message_size = browser::kMaxMessageSize)
      : commands_(io), messages_(io) {
    int command_pipe[2], message_pipe[2];
    // socketpair returns nonzero on failure, and either pair failing ends the constructor with an
    // exception.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, command_pipe) ||
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, message_pipe))
      throw std::runtime_error("socketpair failed");
    commands_.assign(command_pipe[0]);
    messages_.assign(message_pipe[0]);
    // The connection runs on the same io_context as the test's coroutines, so everything advances
    // only inside run(io, ...).
    connection = std::make_shared<Connection>(io.get_executor(), command_pipe[1], message_pipe[1],
                                              max_message_size);
    // Counts the connection's reports of a lost browser; the failing-handler test expects exactly
    // one per connection.
    connection->on_lost([this] { ++lost; });
    connection->start();
  }

  // The next command the connection wrote, as written.
  asio::awaitable<std::string> next_command() {
    // Commands are NUL-terminated, and received_ keeps whatever follows the last whole command. If
    // one read brings "a\0b", this returns "a" and keeps "b" for the next call.
    for (;;) {
      if (auto nul = received_.find('\0'); nul != std::string::npos) {
        std::string command = received_.substr(0, nul);
        received_.erase(0, nul + 1);
        co_return command;
      }
      char chunk[65536];
      std::size_t n = co_await commands_.async_read_some(asio::buffer(chunk), asio::use_awaitable);
      received_.append(chunk, n);
    }
  }

  // Writes `bytes` to the connection in pieces of `piece` bytes, so messages
  // are split across reads and several arrive in one.
  asio::awaitable<void> write(std::string bytes, std::size_t piece = 7) {
    // Writes 20 bytes with piece 7 as three writes of 7, 7 and 6 bytes.
    for (std::size_t at = 0; at < bytes.size(); at += piece)
      co_await asio::async_write(
          messages_, asio::buffer(bytes.data() + at, std::min(piece, bytes.size() - at)),
          asio::use_awaitable);
  }

  // Closing both ends gives the connection end-of-file on its reads and failed writes, which the
  // "browser dies" case expects to fail pending calls with "Browser closed".
  void die() {
    commands_.close();
    messages_.close();
  }

  std::shared_ptr<Connection> connection;
  int lost = 0;

 private:
  asio::posix::stream_descriptor commands_, messages_;
  std::string received_;
};

// Builds a NUL-terminated success reply, inserting result as raw JSON text: reply(3, "{}") gives
// {"id":3,"result":{}} followed by a NUL.
std::string reply(std::int64_t id, const std::string& result) {
  return "{\"id\":" + std::to_string(id) + ",\"result\":" + result + "}" + std::string(1, '\0');
}

// The message of the exception `call` ends with; empty when it returns.
asio::awaitable<std::string> failure_of(asio::awaitable<json> call) {
  // Only browser::Error becomes a message; any other exception passes on to the caller.
  try {
    co_await std::move(call);
  } catch (const browser::Error& error) {
    co_return error.what();
  }
  co_return std::string();
}

// Sixteen commands of 150000 bytes each, about 2.4 MB, are sent at once. If writes from different
// calls interleaved, a command would not parse or would mix letters.
TEST(TransportTest, ManyLargeConcurrentSendsArriveWhole) {
  asio::io_context io;
  StandIn browser(io);
  constexpr int kCalls = 16;
  constexpr std::size_t kSize = 150000;  // together far more than a socket buffer holds
  // The browser answers only once every command is in, all answers in one stream.
  auto answer = [&]() -> asio::awaitable<void> {
    std::string answers;
    for (int i = 0; i < kCalls; ++i) {
      // With no callback and exceptions off, a command that does not parse comes back as a
      // discarded value rather than throwing.
      json command = json::parse(co_await browser.next_command(), nullptr, false);
      if (command.is_discarded()) {
        ADD_FAILURE() << "command " << i << " arrived mixed with another";
        // Closing the pipes ends the waiting calls at once instead of at their 60-second deadline.
        browser.die();
        co_return;
      }
      std::string data = command["params"]["data"];
      // Call i sends the letter 'a' + i, so the first letter gives i back. Empty data yields -1,
      // so the check fails without indexing into an empty string.
      int which = data.empty() ? -1 : data[0] - 'a';
      EXPECT_EQ(data, std::string(kSize, 'a' + which))
          << "command " << i << " arrived mixed with another";
      answers += reply(command["id"], json{{"which", which}}.dump());
    }
    // Pieces of 4093 bytes do not line up with message ends, so replies are split across reads.
    co_await browser.write(answers, 4093);
  };
  asio::co_spawn(io, answer(), asio::detached);
  std::vector<asio::awaitable<json>> calls;
  for (int i = 0; i < kCalls; ++i)
    calls.push_back(browser.connection->send(
        "Test.echo", browser::make_object("data", std::string(kSize, 'a' + i)), {},
        Deadline(60s, "echo")));
  // gather keeps the order of the calls, so outcomes[i] belongs to call i whatever order the
  // replies came in.
  auto outcomes = run(io, common::gather(std::move(calls)));
  for (int i = 0; i < kCalls; ++i) {
    EXPECT_FALSE(outcomes[i].error) << i;
    EXPECT_EQ(outcomes[i].value["which"], i);
  }
  EXPECT_TRUE(browser.connection->is_open());
}

TEST(TransportTest, APageSizedReplyIsReadWhole) {
  asio::io_context io;
  StandIn browser(io);
  // The reply carries 20 MiB of 'h' and is written in 64 KiB pieces.
  const std::string html(20 << 20, 'h');
  auto answer = [&]() -> asio::awaitable<void> {
    json command = json::parse(co_await browser.next_command());
    std::string bytes = reply(command["id"], browser::make_object("html", html).dump());
    co_await browser.write(std::move(bytes), 1 << 16);
  };
  asio::co_spawn(io, answer(), asio::detached);
  json result = run(io, browser.connection->send("Test.content", json::object(), {},
                                                 Deadline(60s, "the content")));
  EXPECT_EQ(result["html"].get_ref<const std::string&>().size(), html.size());
  // Using EXPECT_TRUE here, rather than EXPECT_EQ, keeps a mismatch from printing 20 MiB of text.
  EXPECT_TRUE(result["html"] == html);
}

TEST(TransportTest, EveryReplyEndsItsCallAtOnce) {
  struct Case {
    const char* name;
    std::string answer;  // "$" stands for the call's id
    std::string error;   // what the call fails with; empty when it succeeds
    json result;
  };
  const std::string big(5000, 'x');
  const std::vector<Case> cases = {
      {"error reply",
       R"({"id":$,"error":{"code":-32000,"message":"No node found"}})",
       "Protocol error (Test.call): No node found",
       {}},
      {"cut short",
       R"({"id":$,"result":{"value":)",
       "Protocol error (Test.call): unreadable reply:",
       {}},
      {"too large",
       R"({"id":$,"result":{"value":")" + big + R"("}})",
       "exceeds the limit of 4096 bytes",
       {}},
      {"lone high surrogate",
       R"({"id":$,"result":{"value":"a\ud800b"}})",
       "",
       {{"value",
         "a\xEF\xBF\xBD"
         "b"}}},
      {"lone low surrogate",
       R"({"id":$,"result":{"value":"\udc00\\ud800"}})",
       "",
       {{"value", "\xEF\xBF\xBD\\ud800"}}},
      {"pair kept",
       R"({"id":$,"result":{"value":"\ud83d\ude00"}})",
       "",
       {{"value", "\xF0\x9F\x98\x80"}}},
  };
  asio::io_context io;
  // The 4096-byte limit applies to each message the connection reads.
  StandIn browser(io, 4096);
  run(io, [&]() -> asio::awaitable<void> {
    for (const auto& c : cases) {
      // A call its reply did not end would end at the deadline, with a time-out.
      auto call =
          browser.connection->send("Test.call", json::object(), {}, Deadline(20s, "a reply"));
      std::string error;
      json result;
      auto answer = [&]() -> asio::awaitable<void> {
        json command = json::parse(co_await browser.next_command());
        std::string text = c.answer;
        // The call's id replaces the "$": id 7 turns {"id":$,...} into {"id":7,...}.
        text.replace(text.find('$'), 1, std::to_string(command["id"].get<int>()));
        // An unreadable message that answers nothing is passed over too.
        co_await browser.write("{\"method\":\"Test.event\",\"params\":{\"v\":\"\x01" +
                               std::string(1, '\0') + text + std::string(1, '\0'));
      };
      // Catches browser::Error and records its message, so cases that should fail and cases that
      // should succeed are checked the same way.
      auto wait = [&]() -> asio::awaitable<void> {
        try {
          result = co_await std::move(call);
        } catch (const browser::Error& e) {
          error = e.what();
        }
      };
      // Gathering both coroutines writes the reply while the call is being awaited.
      std::vector<asio::awaitable<void>> both;
      both.push_back(answer());
      both.push_back(wait());
      co_await common::gather(std::move(both));
      if (c.error.empty()) {
        EXPECT_EQ(error, "") << c.name;
        EXPECT_EQ(result, c.result) << c.name;
      } else {
        EXPECT_THAT(error, HasSubstr(c.error)) << c.name;
      }
    }
  }());
  // Error replies, unreadable replies and oversized ones each fail only their own call; the
  // connection stays open.
  EXPECT_TRUE(browser.connection->is_open());
}

TEST(TransportTest, AFailingHandlerOrADeadBrowserFailsEveryPendingCall) {
  struct Case {
    const char* name;
    std::function<asio::awaitable<void>(StandIn&)> end;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"handler throws",
       [](StandIn& browser) -> asio::awaitable<void> {
         // An event for session "S" reaches the handler set below, which throws. Every pending
         // call, with or without a session, must then fail with the same reason.
         co_await browser.write(R"({"method":"Test.boom","params":{},"sessionId":"S"})" +
                                std::string(1, '\0'));
       },
       "Browser connection failed: handler broke"},
      {"browser dies",
       [](StandIn& browser) -> asio::awaitable<void> {
         browser.die();
         co_return;
       },
       "Browser closed"},
  };
  for (const auto& c : cases) {
    asio::io_context io;
    StandIn browser(io);
    // The first handler of the pair throws on any event for "S".
    browser.connection->set_handlers(
        "S", {[](const std::string&, const json&) { throw std::runtime_error("handler broke"); },
              nullptr});
    run(io, [&]() -> asio::awaitable<void> {
      std::vector<asio::awaitable<std::string>> calls;
      // Three calls go out without a session and one goes to "S".
      for (int i = 0; i < 3; ++i)
        calls.push_back(failure_of(
            browser.connection->send("Test.wait", json::object(), {}, Deadline(20s, "x"))));
      calls.push_back(failure_of(
          browser.connection->send("Test.wait", json::object(), "S", Deadline(20s, "x"))));
      auto end = [&]() -> asio::awaitable<std::string> {
        // Waiting for all four commands ensures every call is pending when the end comes.
        for (int i = 0; i < 4; ++i) co_await browser.next_command();
        co_await c.end(browser);
        co_return std::string();
      };
      calls.push_back(end());
      auto outcomes = co_await common::gather(std::move(calls));
      // The last outcome belongs to the end coroutine itself, not to a call.
      outcomes.pop_back();
      for (auto& outcome : outcomes) EXPECT_EQ(outcome.value, c.reason) << c.name;
      // A call made after the failure fails at once with the same reason.
      EXPECT_EQ(co_await failure_of(browser.connection->send("Test.after")), c.reason) << c.name;
    }());
    EXPECT_FALSE(browser.connection->is_open()) << c.name;
    // The loss is reported once, even with four calls pending.
    EXPECT_EQ(browser.lost, 1) << c.name;
  }
}

TEST(TransportTest, ACallWithoutADeadlineStillEnds) {
  asio::io_context io;
  StandIn browser(io);
  // send is given no deadline, and the expected message shows a 30000 ms default applying, so this
  // test takes about 30 seconds.
  std::string error = run(io, failure_of(browser.connection->send("Storage.getCookies")));
  EXPECT_EQ(error, "Timeout 30000ms exceeded. waiting for the reply to Storage.getCookies");
  EXPECT_TRUE(browser.connection->is_open());
}

// A page of ours whose creator gave up on it is closed, whether it attaches
// after that or had attached before.
TEST(TransportTest, AnAbandonedPageIsClosed) {
  // Runs the abandon both before and after the attach event.
  for (const bool attached_first : {false, true}) {
    SCOPED_TRACE(attached_first ? "attached first" : "attached later");
    asio::io_context io;
    StandIn browser(io);
    // The attach event goes ahead of a ping's reply: once the ping returns, it was seen.
    auto attach = [&] {
      auto answer = [&]() -> asio::awaitable<void> {
        json ping = json::parse(co_await browser.next_command());
        json attached = {{"sessionId", "S1"},
                         {"targetInfo", {{"targetId", "T1"}, {"type", "page"}}},
                         {"waitingForDebugger", true}};
        json event = {{"method", "Target.attachedToTarget"}, {"params", std::move(attached)}};
        // The event and the ping's reply go out in one write. Messages are handled in order, so
        // the attach is seen before the ping returns.
        co_await browser.write(event.dump() + std::string(1, '\0') + reply(ping["id"], "{}"));
      };
      asio::co_spawn(io, answer(), asio::detached);
      run(io, browser.connection->send("Test.ping", json::object(), {}, Deadline(10s, "ping")));
    };
    if (attached_first) {
      attach();
      browser.connection->abandon_page("T1");
    } else {
      // With T1 not yet attached, waiting 20 ms for its session times out; the page is then
      // abandoned before it attaches.
      EXPECT_THROW(run(io, browser.connection->page_session("T1", Deadline(20ms, "the page"))),
                   browser::TimeoutError);
      browser.connection->abandon_page("T1");
      attach();
    }
    // The marker is written after any close the connection already issued, so reading up to it
    // sees every Target.closeTarget sent so far.
    browser.connection->post("Test.marker", json::object(), {});
    std::vector<std::string> closed;
    auto read_until_marker = [&]() -> asio::awaitable<void> {
      for (;;) {
        json command = json::parse(co_await browser.next_command());
        if (command["method"] == "Test.marker") co_return;
        if (command["method"] == "Target.closeTarget")
          closed.push_back(command["params"]["targetId"]);
      }
    };
    run(io, read_until_marker());
    // T1 must be closed exactly once, in either order.
    EXPECT_EQ(closed, std::vector<std::string>{"T1"});
  }
}

}  // namespace
}  // namespace browser_test
