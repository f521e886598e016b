/*
 * Drives the batch: it logs the crawler set-up, loads the de-duplicated URL list, runs the crawler
 * once per URL in list order, and tallies the exit codes into success and failure counts for the
 * closing summary.
 */
#include "batch_loop.hpp"

#include <thread>

#include "batch_log.hpp"
#include "crawler_run.hpp"
#include "url_list.hpp"

namespace tasks::sitebatch {
namespace {

constexpr const char* kFunc = "main";

void info(const std::string& message) { log_record(spdlog::level::info, kFunc, message); }

}  // namespace

void run_batch(const std::string& json_filepath, std::chrono::milliseconds pause) {
  const std::string script(crawler_script_path);
  std::string joined_args;
  for (const auto& arg : fixed_crawler_args) {
    joined_args += (joined_args.empty() ? "" : " ") + arg;
  }
  info("バッチ処理を開始します。入力JSONファイル: " + json_filepath);
  info("呼び出すクローラースクリプト: " + script);
  info("クローラーへの固定引数: " + joined_args);

  const std::vector<std::string> website_urls = load_urls_from_json(json_filepath);
  if (website_urls.empty()) {
    info("処理対象のURLがないため、バッチ処理を終了します。");
    return;
  }
  const std::string n = std::to_string(website_urls.size());
  info(n + " 件のユニークなウェブサイトURLを処理します。");

  int success_count = 0;
  int failure_count = 0;
  for (std::size_t i = 0; i < website_urls.size(); ++i) {
    const std::string& site_url = website_urls[i];
    info("\n--- バッチ処理 " + std::to_string(i + 1) + "/" + n + ": " + site_url + " ---");
    const int return_code = run_crawler_subprocess(script, site_url, fixed_crawler_args);
    // Only exit code 0 counts as success; the -1 and -2 returned for a missing script or a failed
    // run count as failures, like any other non-zero exit.
    if (return_code == 0) {
      ++success_count;
    } else {
      ++failure_count;
    }
    if (i + 1 < website_urls.size()) {
      info("次のサイト処理まで3秒待機します...");
      std::this_thread::sleep_for(pause);
    }
  }
  info("\n--- バッチ処理完了 ---");
  info("総処理サイト数: " + n);
  info("成功: " + std::to_string(success_count) + "件");
  info("失敗: " + std::to_string(failure_count) + "件");
}

}  // namespace tasks::sitebatch
