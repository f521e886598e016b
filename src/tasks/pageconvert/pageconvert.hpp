#pragma once

// tasks.pageconvert: one rendered page, or one element of it, to Markdown.

#include <spdlog/logger.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace tasks::pageconvert {

// The user agent of every conversion's browser context.
inline constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/91.0.4472.124 Safari/537.36";
inline constexpr std::chrono::milliseconds kNavigationTimeout{60000};

// The module's logger ("tasks.pageconvert"). On first use, when it has no sink
// yet, it gets one on standard error writing "asctime - LEVEL - pageconvert -
// message" at info level. Thread-safe.
std::shared_ptr<spdlog::logger> logger();

// Renders `url` in Chromium ("firefox": Firefox, "webkit": WebKit, anything
// else: Chromium), waits for network idle and returns the Markdown of the inner
// HTML of `content_selector`'s element ("body" when it matches nothing or
// cannot be read), with "#" headings and "-" bullets, trimmed. Every failure is
// logged and gives nullopt. Blocks the calling thread; runs one browser of its
// own on an event loop of its own, so any thread may call it, several at once.
std::optional<std::string> get_markdown_from_url(const std::string& url, bool headless = true,
                                                 const std::string& browser_type = "chromium",
                                                 const std::string& content_selector = "body");

// The same with another navigation time-out, for tests.
std::optional<std::string> get_markdown_from_url_within(
    const std::string& url, bool headless, const std::string& browser_type,
    const std::string& content_selector, std::chrono::milliseconds navigation_timeout);

}  // namespace tasks::pageconvert
