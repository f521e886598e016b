#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace tasks::sitebatch {

// The crawler script, resolved by the child against the working directory.
inline constexpr std::string_view crawler_script_path = "sitesweep4.sh";
// Arguments that follow the site URL in every crawler run.
inline const std::vector<std::string> fixed_crawler_args{"a", "--no-stealth", "--max_depth", "1",
                                                         "--no-headless"};
// Gap between one site's run and the next; none after the last.
inline constexpr std::chrono::seconds pause_between_sites{3};

// The batch run: reads the list at `json_filepath`, crawls each site through
// run_crawler_subprocess one after the other, `pause` apart, and logs the summary.
// A failing site never stops the batch. Blocks the calling thread; logs as "main".
void run_batch(const std::string& json_filepath,
               std::chrono::milliseconds pause = pause_between_sites);

}  // namespace tasks::sitebatch
