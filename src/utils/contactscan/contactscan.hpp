#pragma once

// E-mail addresses and phone numbers found in the text of a page or a document.
// Results keep each find as written in the text, once, in order of first appearance.
// The find functions are pure and safe to call from any thread.

// clang-format off
// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <utility>
#include <boost/asio/awaitable.hpp>
// clang-format on

#include <string>
#include <string_view>
#include <vector>

namespace browser {
class Page;
}

namespace utils::contactscan {

// The e-mail addresses in `text`, usually a page's whole HTML: addresses whose last label is a
// real top-level domain followed by a non-alphanumeric character (file names such as
// logo@2x.png are not addresses), the percent-decoded addresses of mailto: links, and the
// addresses that CDN e-mail protection hides in data-cfemail attributes and
// /cdn-cgi/l/email-protection# links.
std::vector<std::string> find_emails(std::string_view text);

// The phone numbers in `text`, usually a page's rendered body text: what libphonenumber's matcher
// accepts as valid numbers for region JP, also where Latin letters touch the digits
// ("TEL03-1234-5678"). Dates, postal codes and prices are not phone numbers.
std::vector<std::string> find_phones(std::string_view text);

// find_emails for the crawl and the search tasks. `page` may be null and is never touched; the
// work runs on the shared CPU pool while the caller's loop goes on.
boost::asio::awaitable<std::vector<std::string>> extract_emails_from_page_async(browser::Page* page,
                                                                                std::string text);

// find_phones for the crawl and the search tasks. `page` may be null and is never touched; the
// work runs on the shared CPU pool while the caller's loop goes on.
boost::asio::awaitable<std::vector<std::string>> extract_phones_from_page_async(browser::Page* page,
                                                                                std::string text);

}  // namespace utils::contactscan
