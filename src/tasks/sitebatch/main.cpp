// sitebatch: crawls every website of a JSON list by running the crawler script once
// per site, one site at a time.
#include <CLI/CLI.hpp>
#include <string>

#include "batch_log.hpp"
#include "batch_loop.hpp"

int main(int argc, char** argv) {
  namespace sb = tasks::sitebatch;
  // Logging comes first, so even a help or usage run leaves its trace in the log file.
  sb::start_logging();

  CLI::App app{
      "JSONファイルからウェブサイトURLを読み込み、各URLに対してクローラースクリプトを実行します。"};
  std::string json_file;
  app.add_option("json_file", json_file,
                 "処理対象のウェブサイトURLリストが含まれるJSONファイルパス")
      ->required();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    return status == 0 ? 0 : 2;  // usage errors end with the conventional status 2
  }
  sb::run_batch(json_file);
  return 0;
}
