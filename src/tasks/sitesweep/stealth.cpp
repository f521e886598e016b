#include "tasks/sitesweep/stealth.hpp"

#include "browser/page.hpp"
#include "stealth_js.hpp"

namespace tasks::sitesweep {

boost::asio::awaitable<void> apply_stealth(browser::Page& page) {
  std::string script(kStealthScript);
  co_await page.add_init_script(std::move(script));
}

}  // namespace tasks::sitesweep
