#pragma once

// The reader of a search result page: the links of its AI overview and of its
// ordinary results, as SearchLink mappings {title, url, source_type}. Both
// search modules read pages the same way and differ only in the points of
// LinkReaderPolicy.

#include <spdlog/spdlog.h>

#include <memory>
#include <vector>

#include "browser/page.hpp"
#include "tasks/jobframe/base_task.hpp"

namespace tasks::resultpage {

using jobframe::Json;

// One turn of the mouse wheel down, then a pause.
struct ScrollStep {
  int distance;
  int pause_ms;
};

// How an organic result's title heading is found.
enum class TitleRule {
  // The first heading inside the link itself, read when visible within 500 ms;
  // "Title not found" when reading it fails.
  own_heading,
  // The heading at the link's index among all headings of the page, read when
  // it exists; a failure is logged and leaves the title null.
  page_index,
};

struct LinkReaderPolicy {
  std::shared_ptr<spdlog::logger> logger;  // the module's
  std::vector<ScrollStep> scroll_sequence;
  // Zoom out again before the AI-overview block and before the organic block.
  bool zoom_before_each_block;
  // Count the matches again before using the count (the page may have grown).
  bool count_again;
  // Read every AI link before keeping any: a failure midway keeps none.
  bool ai_links_all_or_none;
  TitleRule title_rule;
};

// Links of an AI overview and of the organic results, in page order.
struct ResultLinks {
  Json ai_summary_data = Json::array();
  Json google_search_data = Json::array();
};

// Settles and zooms out `page`, opens the AI overview fully, and reads both
// kinds of links. Failures inside the expansion and the two reading blocks are
// logged and shorten the lists; the first zoom and the closing pause (visible
// mode only) are not guarded. The page is left open, zoomed and scrolled.
boost::asio::awaitable<ResultLinks> read_result_links(browser::Page& page, bool headless_mode,
                                                      int timeout_ms,
                                                      const LinkReaderPolicy& policy);

}  // namespace tasks::resultpage
