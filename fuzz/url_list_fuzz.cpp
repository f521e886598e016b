// The batch list loader on any file content: it never throws, and what it
// returns is a sorted set of http(s) URLs.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "batch_log.hpp"
#include "url_list.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = [] {
    tasks::sitebatch::logger_batch()->set_level(spdlog::level::off);
    return "/tmp/url_list_fuzz_" + std::to_string(::getpid()) + ".json";
  }();
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const auto urls = tasks::sitebatch::load_urls_from_json(path);
  std::remove(path.c_str());
  if (std::adjacent_find(urls.begin(), urls.end(), std::greater_equal<>()) != urls.end())
    std::abort();
  for (const auto& url : urls)
    if (!url.starts_with("http://") && !url.starts_with("https://")) std::abort();
  return 0;
}
