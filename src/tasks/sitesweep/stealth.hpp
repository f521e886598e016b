#pragma once

#include "common/async.hpp"

namespace browser {
class Page;
}

namespace tasks::sitesweep {

// The page stealth patch: installs a script that runs before every document
// of `page`, so it must be applied before the first navigation.
boost::asio::awaitable<void> apply_stealth(browser::Page& page);

}  // namespace tasks::sitesweep
