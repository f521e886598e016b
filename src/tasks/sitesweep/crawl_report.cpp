/*
 * Renders crawl records as a Markdown report and writes it to output/<stem>.md. The whole text is
 * built in memory from one section per kept record, and only then is the folder created and the
 * file replaced. A write failure is returned as text instead of thrown.
 */
#include <cstring>
#include <filesystem>

#include "common/errors.hpp"
#include "common/files.hpp"
#include "common/timestamp.hpp"
#include "tasks/sitesweep/crawl_task.hpp"
#include "tasks/sitesweep/module_log.hpp"
#include "tasks/sitesweep/readers.hpp"

namespace tasks::sitesweep {

using jobframe::Json;

namespace {

// A text value of the record, or `fallback` when the key is missing.
std::string text_or(const Json& object, const char* key, const char* fallback) {
  auto found = object.find(key);
  if (found == object.end()) return fallback;
  // Non-string values are shown as their JSON text, so a title of 5 gives "5" and a null gives
  // "null".
  return found->is_string() ? found->get<std::string>() : found->dump();
}

bool present_and_not_empty(const Json& record, const char* key) {
  auto found = record.find(key);
  // Json::empty() is false for scalars such as numbers, so only null, "", [] and {} count as
  // empty.
  return found != record.end() && !found->is_null() && !found->empty() &&
         !(found->is_string() && found->get_ref<const std::string&>().empty());
}

std::string joined(const Json& texts) {
  std::string out;
  for (const auto& text : texts) {
    if (!out.empty()) out += ", ";
    // get<std::string> throws for any non-string element.
    out += text.get<std::string>();
  }
  return out;
}

// A failed record gets no section, except a transcript that merely was not found.
bool skipped(const Json& record) {
  auto error = record.find("error");
  if (error == record.end() || error->is_null()) return false;
  std::string text = error->is_string() ? error->get<std::string>() : error->dump();
  // A non-string error is dumped first, so false becomes "false" and the record is skipped; an
  // empty error string keeps it.
  return !text.empty() && text != "NoTranscriptFound";
}

std::string section(const Json& record) {
  // A missing content_type falls back to "html", which the loop below turns into "HTML" in the
  // heading.
  std::string content_type = text_or(record, "content_type", "html");
  for (char& c : content_type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string out = "## Title: " + text_or(record, "title", "N/A") + " (" + content_type +
                    ")\nURL: " + text_or(record, "original_url", "None") + "\n";
  if (present_and_not_empty(record, "emails")) out += "Emails: " + joined(record["emails"]) + "\n";
  if (present_and_not_empty(record, "phones")) out += "Phones: " + joined(record["phones"]) + "\n";
  if (present_and_not_empty(record, "extracted_links")) {
    out += "\n--- Collected Links ---\n";
    for (const auto& link : record["extracted_links"]) {
      out += "- [" + text_or(link, "text", "N/A") + "](" + text_or(link, "url", "#") + ")\n";
    }
  }
  if (present_and_not_empty(record, "body_text")) {
    out += "\n--- Content (" + content_type + ") ---\n```text\n" +
           record["body_text"].get<std::string>() + "\n```\n";
  }
  return out + "\n\n---\n\n";
}

// The text an OSError shows: "[Errno 13] Permission denied: 'output/x.md'".
std::string os_error_text(int error_number, const std::string& path) {
  // strerror supplies the OS's message for the error number.
  return "[Errno " + std::to_string(error_number) + "] " + std::strerror(error_number) + ": '" +
         path + "'";
}

}  // namespace

std::string CrawlTask::_save_markdown_report(const Json& results_data,
                                             const std::string& start_url) const {
  // Without a Markdown converter nothing is written, and callers receive "".
  if (!optional_readers().markdown_converter) return "";
  const std::filesystem::path folder = "output";
  const std::string path = (folder / (_generate_filename_base() + ".md")).string();
  // Build the whole text first: a bad record fails before the file is touched.
  std::string report = "# Crawl Report for: " + start_url +
                       "\nGenerated on: " + common::iso_timestamp_now() + "\n\n";
  for (const auto& record : results_data) {
    // A non-object record throws, and no file has been created or changed at that point.
    if (!record.is_object()) throw common::TypeError("a crawl record must be a mapping");
    if (!skipped(record)) report += section(record);
  }
  // Runs only after every record is rendered.
  std::filesystem::create_directories(folder);

  // A nonzero return is taken as the errno of the failed write.
  if (int error_number = common::replace_file(path, report)) {
    std::string error = os_error_text(error_number, path);
    // Not a C++ exception, so the "trace" is the OS error it stands for.
    module_logger()->error("Failed to write Markdown to " + path + ": " + error +
                           "\nOSError: " + error);
    return "Error writing MD: " + error;
  }
  module_logger()->info(LOG_SOURCE_FILE() + "Markdown report saved to: " + path);
  return path;
}

}  // namespace tasks::sitesweep
