/*
 * Tests http::perform against a local fixture server that keeps every request it receives. Each
 * test registers routes that return fixed replies or build one from the request, performs one or
 * more requests, and then checks the response's status, final URL, body and headers, or the
 * TransferError and its cause. ThroughProxy points the proxy environment variables at the fixture
 * server for its lifetime, so the cookie tests can use made-up host names while every request
 * still lands on loopback.
 */
#include "http/client.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "sample_documents/compressed.hpp"
#include "support/fixture_server.hpp"

namespace {

using testsupport::FixtureRequest;
using testsupport::FixtureResponse;
using testsupport::FixtureServer;
using namespace std::chrono_literals;

// Every reply is text/plain. A delay postpones the answer, and the tests pass kNever for a route
// meant to outlast the client's timeout.
FixtureResponse reply(int status, std::string body,
                      std::vector<std::pair<std::string, std::string>> headers = {},
                      std::chrono::milliseconds delay = 0ms) {
  return FixtureResponse{status, "text/plain", std::move(body), std::move(headers), delay};
}

// A request with only its URL set, so every other field keeps its default. As the tests below rely
// on, that means redirects are followed, no user agent is sent and there are no cookies.
http::Request get(std::string url) {
  http::Request request;
  request.url = std::move(url);
  return request;
}

TEST(HttpClient, AnyStatusIsAResponse) {
  FixtureServer server;
  server.route("/ok", reply(200, "fine"));
  server.route("/gone", reply(404, "nothing here"));
  server.route("/broken", reply(500, "oops"));
  struct Case {
    std::string path;
    long status;
    std::string body;
  };
  // An unrouted path gets the server's 404. Its body is left unchecked, which the empty expected
  // body signals.
  for (const Case& c : std::vector<Case>{{"/ok", 200, "fine"},
                                         {"/gone", 404, "nothing here"},
                                         {"/broken", 500, "oops"},
                                         {"/unrouted", 404, ""}}) {
    SCOPED_TRACE(c.path);
    http::Response response = http::perform(get(server.url(c.path)));
    EXPECT_EQ(response.status, c.status);
    if (!c.body.empty()) {
      EXPECT_EQ(response.body, c.body);
    }
    EXPECT_EQ(response.url, server.url(c.path));
  }
}

TEST(HttpClient, RedirectsFollowedOrNot) {
  FixtureServer server;
  server.route("/start", reply(302, "", {{"Location", "/middle"}}));
  server.route("/middle", reply(301, "", {{"Location", "/end"}}));
  server.route("/end", reply(200, "arrived", {{"X-Final", "yes"}}));

  http::Response followed = http::perform(get(server.url("/start")));
  EXPECT_EQ(followed.status, 200);
  EXPECT_EQ(followed.url, server.url("/end"));
  EXPECT_EQ(followed.body, "arrived");
  EXPECT_EQ(followed.header("x-final"), "yes");
  // The redirects' Location header is absent, so only the last hop's headers are kept.
  EXPECT_EQ(followed.header("location"), "") << "headers are the final response's only";

  // With following turned off, the first 302 is the response and its URL stays the request's URL.
  http::Request request = get(server.url("/start"));
  request.follow_redirects = false;
  http::Response stopped = http::perform(request);
  EXPECT_EQ(stopped.status, 302);
  EXPECT_EQ(stopped.url, server.url("/start"));
  EXPECT_EQ(stopped.header("location"), "/middle");
}

TEST(HttpClient, SendsHeadersAndReadsThemLowerCase) {
  FixtureServer server;
  server.route("/h", reply(200, "", {{"X-Twice", "first"}, {"X-Twice", "second"}}));
  http::Request request = get(server.url("/h"));
  request.headers = {{"Accept-Language", "en-US"}, {"X-Empty", ""}};
  request.user_agent = "HarvestDesk-Test/1.0";
  http::Response response = http::perform(request);

  // When a header repeats, the later value wins. Lookups take lower-case names, and a missing
  // header reads as an empty string.
  EXPECT_EQ(response.header("x-twice"), "second");
  EXPECT_EQ(response.header("content-type"), "text/plain");
  EXPECT_EQ(response.header("x-missing"), "");
  std::vector<FixtureRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const FixtureRequest& seen = requests[0];
  EXPECT_EQ(seen.headers.at("accept-language"), "en-US");
  // A header with an empty value is still sent.
  EXPECT_EQ(seen.headers.at("x-empty"), "");
  EXPECT_EQ(seen.headers.at("user-agent"), "HarvestDesk-Test/1.0");
}

TEST(HttpClient, NoUserAgentUnlessAsked) {
  FixtureServer server;
  server.route("/", reply(200, ""));
  http::perform(get(server.url("/")));
  EXPECT_EQ(server.requests().at(0).headers.count("user-agent"), 0u);
}

TEST(HttpClient, PostsItsBody) {
  FixtureServer server;
  server.route(
      "/api", [](const FixtureRequest& seen) { return reply(200, seen.method + " " + seen.body); });
  http::Request request = get(server.url("/api?key=k"));
  request.method = "POST";
  request.headers = {{"Content-Type", "application/json"}};
  request.body = R"({"videoId":"abc"})";
  http::Response response = http::perform(request);
  EXPECT_EQ(response.body, R"(POST {"videoId":"abc"})");
  // The query string is sent unchanged as part of the request target.
  EXPECT_EQ(server.requests().at(0).target, "/api?key=k");
  EXPECT_EQ(server.requests().at(0).headers.at("content-type"), "application/json");
}

TEST(HttpClient, TransferFailures) {
  FixtureServer server;
  server.route("/slow", reply(200, "late", {}, testsupport::kNever));
  server.route("/big", reply(200, std::string(5000, 'x')));
  // Some 40 bytes on the wire; the limit holds for the decoded body.
  server.route("/big-gzip", reply(200, sample_documents::gzip(std::string(5000, 'x')),
                                  {{"Content-Encoding", "gzip"}}));
  server.route("/to-file", reply(302, "", {{"Location", "file:///etc/hostname"}}));
  // The inner server is destroyed at the end of the block, so its URL points at a port no longer
  // listening and the connection is refused.
  std::string closed_port_url;
  {
    FixtureServer gone;
    closed_port_url = gone.url("/");
  }
  using Cause = http::TransferError::Cause;
  struct Case {
    std::string name;
    http::Request request;
    Cause cause;
  };
  http::Request slow = get(server.url("/slow"));
  slow.timeout = 200ms;
  http::Request big = get(server.url("/big"));
  big.max_body_bytes = 1000;
  http::Request big_gzip = get(server.url("/big-gzip"));
  big_gzip.max_body_bytes = 1000;
  // Each case must throw TransferError. timed_out and body_too_large are each true only for their
  // own cause, and the three network cases report neither.
  for (const Case& c :
       std::vector<Case>{{"time-out", slow, Cause::timed_out},
                         {"body too large", big, Cause::body_too_large},
                         {"decoded body too large", big_gzip, Cause::body_too_large},
                         {"refused", get(closed_port_url), Cause::network},
                         {"redirect to file", get(server.url("/to-file")), Cause::network},
                         {"not http", get("file:///etc/hostname"), Cause::network}}) {
    SCOPED_TRACE(c.name);
    try {
      http::perform(c.request);
      ADD_FAILURE() << "no TransferError";
    } catch (const http::TransferError& error) {
      EXPECT_EQ(error.timed_out(), c.cause == Cause::timed_out) << error.what();
      EXPECT_EQ(error.body_too_large(), c.cause == Cause::body_too_large) << error.what();
    }
  }
  // A limit equal to the body's 5000 bytes is not exceeded, for the plain and the gzip body alike.
  for (const char* path : {"/big", "/big-gzip"}) {
    http::Request fits = get(server.url(path));
    fits.max_body_bytes = 5000;
    EXPECT_EQ(http::perform(fits).body, std::string(5000, 'x')) << path;
  }
}

// Makes curl reach every http:// host through the fixture server, so cookies
// can be matched against real host names while everything stays on loopback.
class ThroughProxy {
 public:
  // Saves the current values of both variables before overwriting them. An empty no_proxy leaves
  // no host exempt from the proxy.
  explicit ThroughProxy(const FixtureServer& server)
      : saved_{saved("http_proxy"), saved("no_proxy")} {
    setenv("http_proxy", server.origin().c_str(), 1);
    setenv("no_proxy", "", 1);
  }
  // Restores each saved value, or unsets a variable that was absent before, so later tests see the
  // environment as it was.
  ~ThroughProxy() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name, value->c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }

 private:
  using Saved = std::pair<const char*, std::optional<std::string>>;
  // nullopt records that the variable was absent, which the destructor needs in order to tell
  // unset from empty.
  static Saved saved(const char* name) {
    const char* value = std::getenv(name);
    return {name, value ? std::optional<std::string>(value) : std::nullopt};
  }
  std::vector<Saved> saved_;
};

TEST(HttpClient, CookiesSentWhereTheyMatch) {
  FixtureServer server;
  auto echo_cookies = [](const FixtureRequest& seen) {
    auto found = seen.headers.find("cookie");
    return reply(200, found == seen.headers.end() ? "" : found->second);
  };
  for (std::string target : {"http://shop.example.test/cart/items", "http://example.test/cart",
                             "http://deep.shop.example.test/other", "http://other.test/cart"}) {
    server.route(target, echo_cookies);
  }
  // The expected bodies show the matching rules for these plain-http URLs. The cookie named secure
  // is never sent, while httponly is. Expired never appears, while later does. The /cart cookie
  // reaches only paths under /cart. The shop.example.test cookies reach neither the parent domain
  // nor deep.shop.example.test.
  std::vector<http::Cookie> cookies = {
      {"host", "1", "shop.example.test", "/"},
      {"wide", "2", ".example.test", "/"},
      {"cartonly", "3", ".example.test", "/cart"},
      {"secure", "4", ".example.test", "/", true},
      {"httponly", "5", "shop.example.test", "/", false, true},
      {"expired", "6", ".example.test", "/", false, false, 1000.0},
      {"later", "7", ".example.test", "/", false, false, 4102444800.0},
  };
  // Longer paths first, then longer domains, as browsers order them.
  struct Case {
    std::string url;
    std::string expected;
  };
  // Created after the routes are set and destroyed at the end of the test, which restores the
  // variables.
  ThroughProxy proxy(server);
  for (const Case& c :
       std::vector<Case>{{"http://shop.example.test/cart/items",
                          "cartonly=3; httponly=5; host=1; later=7; wide=2"},
                         {"http://example.test/cart", "cartonly=3; later=7; wide=2"},
                         {"http://deep.shop.example.test/other", "later=7; wide=2"},
                         {"http://other.test/cart", ""}}) {
    SCOPED_TRACE(c.url);
    http::Request request = get(c.url);
    request.cookies = cookies;
    EXPECT_EQ(http::perform(request).body, c.expected);
  }
}

TEST(HttpClient, CookiesFollowTheRedirectChain) {
  FixtureServer server;
  std::vector<std::string> seen_cookies;
  // Builds a handler that logs the Cookie header it receives. It then redirects to location, or,
  // when location is empty, ends the chain with a 200.
  auto record = [&seen_cookies](std::string location) {
    return [&seen_cookies, location](const FixtureRequest& seen) {
      auto found = seen.headers.find("cookie");
      seen_cookies.push_back(found == seen.headers.end() ? "" : found->second);
      if (location.empty()) return reply(200, "done");
      return reply(302, "", {{"Location", location}});
    };
  };
  server.route("http://a.example.test/start", record("http://b.example.test/next"));
  server.route("http://b.example.test/next", record(""));
  ThroughProxy proxy(server);
  http::Request request = get("http://a.example.test/start");
  request.cookies = {{"only_a", "1", "a.example.test", "/"}, {"both", "2", ".example.test", "/"}};
  http::Response response = http::perform(request);
  EXPECT_EQ(response.url, "http://b.example.test/next");
  // Cookies are matched again at each hop: only_a goes to a.example.test alone, while the
  // .example.test cookie follows the redirect to b.
  EXPECT_EQ(seen_cookies, (std::vector<std::string>{"only_a=1; both=2", "both=2"}));
}

}  // namespace
