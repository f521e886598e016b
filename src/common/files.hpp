#pragma once

#include <filesystem>
#include <string_view>

namespace common {

// Replaces the file at `path` with `text`. Returns 0, or the errno of the step
// that failed (open, write or close), so callers can say why.
int replace_file(const std::filesystem::path& path, std::string_view text);

}  // namespace common
