// Locators and selectors, reading elements, and acting on them.

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <string>

#include "browser_fixture.hpp"

namespace browser_test {
namespace {

using namespace std::chrono_literals;
using browser::WaitUntil;
using testsupport::FixtureResponse;

class LocatorTest : public BrowserTest {
 protected:
  // Serves `body` at a fresh path and opens it in `page`.
  static asio::awaitable<void> open(browser::Page& page, const std::string& body) {
    // The static counter gives each call a path never used before; charset=utf-8 makes the
    // non-ASCII text decode as written, and the DOCTYPE puts the page in standards mode.
    static int counter = 0;
    std::string path = "/page" + std::to_string(++counter);
    server().route(path, FixtureResponse{200, "text/html; charset=utf-8", "<!DOCTYPE html>" + body, {}, {}});
    co_await page.navigate(server().url(path), WaitUntil::load, 10s);
  }
};

TEST_F(LocatorTest, SelectorsFindTheElementsTheyDescribe) {
  const std::string body = R"(
    <div id=shown>a</div>
    <div id=none style="display:none">b</div>
    <div id=hidden style="visibility:hidden">c</div>
    <div id=empty style="width:0;height:0;overflow:hidden"></div>
    <section><p>Contact Us today</p><p>Other</p><script>var x = 'contact us'</script></section>
    <ul><li>Order 123</li><li>Order abc</li></ul>
    <a class=x href=/1>one</a><a class=x href=/2>two</a>)";
  struct Case {
    std::string selector;
    int count;
  };
  // Only #shown is visible: display:none, visibility:hidden and zero size each count as hidden,
  // though "div" counts all four.
  const Case cases[] = {
      {"div:visible", 1},
      {"#none:visible, #hidden:visible, #empty:visible", 0},
      {"div", 4},
      {"p:has-text(\"contact us\")", 1},
      {"section:has-text(\"CONTACT\")", 1},
      {"p:has-text(\"nowhere\")", 0},
      {"text=/Order \\d+/", 1},
      {"ul >> li", 2},
      {"section >> p:has-text(\"Other\")", 1},
      {"a.x, #shown", 3},
  };
  with_page([&](browser::Page& page) -> asio::awaitable<void> {
    co_await open(page, body);
    for (const auto& c : cases) EXPECT_EQ(co_await page.locator(c.selector).count(), c.count) << c.selector;
    EXPECT_EQ(co_await page.locator("text=/Order \\d+/").inner_text(10s), "Order 123");
    try {
      // A malformed selector fails and the message names it.
      co_await page.locator("div[").count();
      ADD_FAILURE() << "no error";
    } catch (const browser::Error& error) {
      EXPECT_NE(std::string(error.what()).find("Unsupported selector: div["), std::string::npos) << error.what();
    }
  });
}

TEST_F(LocatorTest, ReadsElementsThroughLocators) {
  const std::string body = R"(
    <nav><a href=/n>nav</a></nav>
    <main id=m class="big box"><a href="/a">First</a> <a href="/b" title=t>Second</a><a>no href</a></main>)";
  with_page([&](browser::Page& page) -> asio::awaitable<void> {
    co_await open(page, body);
    // The chained locator searches only inside main, so the nav link is not among the three.
    auto links = co_await page.locator("main").locator("a").all();
    EXPECT_EQ(links.size(), 3u);
    EXPECT_EQ(co_await links[1].get_attribute("href", 10s), "/b");
    // A missing attribute gives nullopt, not an empty string.
    EXPECT_EQ(co_await links[2].get_attribute("href", 10s), std::nullopt);
    EXPECT_EQ(co_await links[0].inner_text(10s), "First");
    // first() and nth(-1) choose among all the page's links in document order: first is the nav
    // link, -1 the last one.
    EXPECT_EQ(co_await page.locator("a").first().get_attribute("href"), "/n");
    EXPECT_EQ(co_await page.locator("a").nth(-1).inner_text(), "no href");
    EXPECT_EQ(co_await page.locator("main").evaluate("el => el.tagName.toLowerCase()"), "main");
    EXPECT_EQ(co_await page.locator("main").get_attribute("class"), "big box");
    // inner_html serialises attribute values in double quotes.
    EXPECT_EQ(co_await page.locator("nav").inner_html(), "<a href=\"/n\">nav</a>");
    EXPECT_TRUE(co_await page.locator("main").is_visible());
    // A missing element reads as not visible, with no error.
    EXPECT_FALSE(co_await page.locator("#absent").is_visible());
  });
}

TEST_F(LocatorTest, SingleElementOperationsAreStrictAndWait) {
  const std::string body = R"(<p>one</p><p>two</p>
    <script>setTimeout(() => document.body.insertAdjacentHTML('beforeend', '<div id=late>late</div>'), 300)</script>)";
  with_page([&](browser::Page& page) -> asio::awaitable<void> {
    co_await open(page, body);
    try {
      // Two matches break strictness at once; the test fails if this waits out the 10 s instead.
      co_await page.locator("p").inner_html(10s);
      ADD_FAILURE() << "no strictness error";
    } catch (const browser::TimeoutError&) {
      ADD_FAILURE() << "a time-out instead of the strictness error";
    } catch (const browser::Error& error) {
      EXPECT_NE(std::string(error.what()).find("resolved to 2 elements"), std::string::npos) << error.what();
    }
    // #late appears 300 ms after load, so inner_html has to wait for it.
    EXPECT_EQ(co_await page.locator("#late").inner_html(10s), "late");
    try {
      co_await page.locator("#never").inner_text(200ms);
      ADD_FAILURE() << "no time-out";
    } catch (const browser::TimeoutError& error) {
      // The whole message is checked: time-out in ms, then the locator being waited for.
      EXPECT_EQ(std::string(error.what()), "Timeout 200ms exceeded. waiting for locator('#never')");
    }
    co_await page.wait_for_selector("#late", 10s);
    try {
      // No element is ever p[hidden], so this can end only by time-out.
      co_await page.wait_for_selector("p[hidden]", 200ms);
      ADD_FAILURE() << "no time-out";
    } catch (const browser::TimeoutError&) {
    }
  });
}

TEST_F(LocatorTest, FindsElementsByRoleAndName) {
  const std::string body = R"(
    <label for=q>Search the site</label><input id=q type=text>
    <input role=combobox aria-label="検索">
    <a href=/next>次へ</a><a href=/hidden aria-hidden=true>次へ</a>
    <button>Accept all</button>)";
  struct Case {
    std::string role, name;
    int count;
  };
  // Names match in part and without case: the label gives the textbox "Search the site"; of the
  // two 次へ links the aria-hidden one is not counted.
  const Case cases[] = {
      {"textbox", "search the", 1}, {"combobox", "検索", 1}, {"link", "次へ", 1},
      {"button", "accept", 1},      {"link", "missing", 0},
  };
  with_page([&](browser::Page& page) -> asio::awaitable<void> {
    co_await open(page, body);
    for (const auto& c : cases) EXPECT_EQ(co_await page.get_by_role(c.role, c.name).count(), c.count) << c.role << " " << c.name;
    // The /next href shows the link chosen is the one not hidden.
    EXPECT_EQ(co_await page.get_by_role("link", "次へ").get_attribute("href"), "/next");
  });
}

// The next step sees the page an action leads to, however slowly it comes,
// and an action that leads nowhere does not wait.
TEST_F(LocatorTest, ClicksAndKeysWaitForTheNavigationTheyStart) {
  // Each target answers after 700 ms, so an action that returned without waiting would still find
  // the start page.
  server().route("/slow", FixtureResponse{200, "text/html", "<title>Slow</title>", {}, 700ms});
  // 204 and the attachment below make no new document, so those clicks must leave the start page
  // as it was.
  server().route("/empty", FixtureResponse{204, "text/html", "", {}, 700ms});
  server().route("/file", FixtureResponse{200,
                                          "application/octet-stream",
                                          "bytes",
                                          {{"Content-Disposition", "attachment; filename=a.bin"}},
                                          700ms});
  const std::string body = R"(<title>Start</title>
    <div style='height:3000px'></div>
    <a id=link href='/slow?link'>link</a>
    <button id=script onclick="location.href = '/slow?script'">script</button>
    <a id=nothing href='/empty'>204</a>
    <a id=download href='/file'>download</a>
    <a id=fragment href='#below'>fragment</a>
    <a id=popup href='/slow?popup' target=_blank>popup</a>
    <form action=/slow><input name=q></form>)";
  struct Case {
    std::string name;
    std::function<asio::awaitable<void>(browser::Page&)> act;
    std::string url;  // the page's address afterwards, or what is added to it
  };
  auto click = [](const char* selector) {
    // The selector, a string literal, is captured by value, and the std::function in `cases` keeps
    // the lambda alive for each call.
    return [selector](browser::Page& page) -> asio::awaitable<void> {
      co_await page.locator(selector).click(15s);
    };
  };
  // Each case pairs an action with the address expected afterwards.
  const Case cases[] = {
      {"link", click("#link"), "/slow?link"},
      {"script", click("#script"), "/slow?script"},
      {"keyboard Enter",
       [](browser::Page& page) -> asio::awaitable<void> {
         co_await page.locator("input").fill("a", 15s);
         co_await page.keyboard().press("Enter");
       },
       "/slow?q=a"},
      {"locator Enter",
       [](browser::Page& page) -> asio::awaitable<void> {
         co_await page.locator("input").press("Enter", 15s);
       },
       "/slow?q="},
      {"no content", click("#nothing"), ""},
      {"download", click("#download"), ""},
      {"fragment", click("#fragment"), "#below"},
      {"new window", click("#popup"), ""},
  };
  for (const auto& c : cases) {
    with_page([&](browser::Page& page) -> asio::awaitable<void> {
      co_await open(page, body);
      // The address is read after open, so it is the start page's own.
      const std::string start = page.url();
      co_await c.act(page);
      co_await page.wait_for_load_state(WaitUntil::domcontentloaded, 15s);
      // A leading "/" marks a navigation to the server path; else c.url is added to the start
      // address, "" meaning unchanged, "#below" giving start + "#below".
      const bool moved = c.url.starts_with("/");
      EXPECT_EQ(page.url(), moved ? server().url(c.url) : start + c.url) << c.name;
      EXPECT_EQ(co_await page.title(), moved ? "Slow" : "Start") << c.name;
    });
  }
}

TEST_F(LocatorTest, FillReplacesTheValue) {
  with_page([&](browser::Page& page) -> asio::awaitable<void> {
    // oninput sets the title from the value, so "typed hello world" shows fill set the whole value
    // in place of "old".
    co_await open(page, "<input value=old oninput=\"document.title = 'typed ' + this.value\">");
    co_await page.locator("input").fill("hello world", 15s);
    EXPECT_EQ(co_await page.title(), "typed hello world");
  });
}

TEST_F(LocatorTest, MouseWheelScrolls) {
  with_page([&](browser::Page& page) -> asio::awaitable<void> {
    co_await open(page, "<div style='height:5000px'>tall</div>");
    co_await page.mouse().move(100, 100);
    co_await page.mouse().wheel(0, 800);
    int scrolled = 0;
    // The scroll lands some time after the wheel event, so scrollY is polled every 20 ms for up to
    // 10 s.
    for (browser::Deadline deadline(10s, "the scroll"); scrolled < 800 && !deadline.expired();) {
      co_await page.wait_for_timeout(20ms);
      scrolled = (co_await page.evaluate("window.scrollY")).get<int>();
    }
    EXPECT_EQ(scrolled, 800);
  });
}

TEST_F(LocatorTest, EvaluatesOverEveryMatchInDocumentOrder) {
  // Nested roots, so the matches of the last step come from several of them; the page's own
  // scripts tamper with what the function would use in their world.
  const std::string body = R"(
    <div><span>1</span><div><span>2</span></div><span>3</span></div><p><span>4</span></p>
    <script>Element.prototype.getAttribute = () => 'tampered'; Array.prototype.map = null;</script>)";
  with_page([&](browser::Page& page) -> asio::awaitable<void> {
    co_await open(page, body);
    // Both divs match and each holds span 2, yet the result has it once, in document order; span 4
    // is outside every div.
    auto spans = page.locator("div").locator("span");
    nlohmann::json texts = co_await spans.evaluate_all("els => els.map((el) => el.textContent)");
    EXPECT_EQ(texts.dump(), R"(["1","2","3"])");
    auto all_spans = page.locator("span");
    // The page replaced getAttribute and Array.prototype.map; four nulls show evaluate_all ran
    // without them.
    nlohmann::json attributes = co_await all_spans.evaluate_all("els => els.map((el) => el.getAttribute('x'))");
    EXPECT_EQ(attributes.dump(), "[null,null,null,null]");
    auto none = page.locator("#absent");
    // No matches give an empty array, so the function sees length 0 and no error is raised.
    nlohmann::json count = co_await none.evaluate_all("els => els.length", 10s);
    EXPECT_EQ(count.dump(), "0");
    std::vector<std::string> failing;
    failing.push_back("els => els.no.such");
    failing.push_back("els => { throw new Error('refused'); }");
    for (const auto& bad : failing) {
      try {
        co_await spans.evaluate_all(bad);
        ADD_FAILURE() << "no error from " << bad;
      } catch (const browser::Error& error) {
        // A failing function must give a plain Error, not a TimeoutError.
        EXPECT_EQ(dynamic_cast<const browser::TimeoutError*>(&error), nullptr) << error.what();
      }
    }
    try {
      auto invalid = page.locator("div[");
      // evaluate_all rejects a malformed selector with the same message as count().
      co_await invalid.evaluate_all("els => els.length");
      ADD_FAILURE() << "no error for an invalid selector";
    } catch (const browser::Error& error) {
      EXPECT_NE(std::string(error.what()).find("Unsupported selector: div["), std::string::npos) << error.what();
    }
  });
}

}  // namespace
}  // namespace browser_test
