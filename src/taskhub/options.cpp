/*
 * Parses the command line against one static table of option specs and renders the help from that
 * same table. parse_or_throw fills every destination with its default, then walks the arguments,
 * converting values by kind and throwing UsageError on any misuse. parse_options turns that error
 * into a printed usage message and exit status 2. help_text walks the table in order and opens a
 * new section whenever the group pointer changes. Flags take no value; every other option takes
 * the text after = or the next argument.
 */
#include "taskhub/options.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace taskhub {
namespace {

// Flag options store true when present and take no value; the other kinds take one value each,
// which convert checks and converts.
enum class Kind { Flag, Text, Int, Float };

struct OptionSpec {
  const char* name;
  const char* dest;
  Kind kind;
  Json default_value;  // null: no default
  const char* help;
  const char* group;  // nullptr: the main part
  // When not empty, the value must equal one of these; they also form the {a,b,c} value name in
  // the help.
  std::vector<std::string> choices;
};

// help_text compares group pointers, not their text, so all options of a group must use the same
// constant and stay adjacent in the table.
constexpr const char* kCrawler = "Crawler Options";
constexpr const char* kGoogle = "Google & LawScraper Options";
constexpr const char* kLaw = "Law Scraper Specific Options";
constexpr const char* kDescription = "Scraper Application.";
constexpr const char* kHelpHelp = "Show this help message and exit.";

const std::vector<OptionSpec>& option_table() {
  // Table order sets both the order of the parsed result's keys and the order of the help; the
  // main-part entries, with a null group, come first. find_option returns the first entry with a
  // given name.
  static const std::vector<OptionSpec> table = {
      {"--output-stdout-json",
       "output_stdout_json",
       Kind::Flag,
       false,
       "Output task result as JSON to stdout and suppress GUI.",
       nullptr,
       {}},
      {"--task",
       "task",
       Kind::Text,
       nullptr,
       "Task to execute (e.g., crawl, google_ai, google_search, law_scraper).",
       nullptr,
       {}},
      {"--headless", "headless", Kind::Flag, false, "Run in headless mode.", nullptr, {}},
      {"--timeout",
       "timeout",
       Kind::Int,
       5000,
       "[All Tasks] Operation timeout in ms.",
       nullptr,
       {}},
      {"--parallel", "parallel", Kind::Int, 5, "[All Tasks] Max parallel tasks.", nullptr, {}},
      {"--url",
       "url",
       Kind::Text,
       nullptr,
       "[Crawler/LawScraper] Start URL or target URL.",
       kCrawler,
       {}},
      {"--selector",
       "selector",
       Kind::Text,
       "a",
       "[Crawler] Link selector (default: \"a\").",
       kCrawler,
       {}},
      {"--max_depth", "max_depth", Kind::Int, 1, "[Crawler] Max crawl depth.", kCrawler, {}},
      {"--request_delay",
       "request_delay",
       Kind::Float,
       nullptr,
       "[Crawler] Delay between requests in sec.",
       kCrawler,
       {}},
      {"--stealth",
       "apply_stealth",
       Kind::Flag,
       false,
       "[Crawler] Enable stealth mode.",
       kCrawler,
       {}},
      {"--ignore_robots_txt",
       "ignore_robots_txt",
       Kind::Flag,
       false,
       "[Crawler] Ignore robots.txt.",
       kCrawler,
       {}},
      {"--user_agent",
       "user_agent",
       Kind::Text,
       nullptr,
       "[Crawler] Custom user agent.",
       kCrawler,
       {}},
      {"--no-samedomain",
       "no_samedomain",
       Kind::Flag,
       false,
       "[Crawler] Allow crawling external domains.",
       kCrawler,
       {}},
      {"--main-content-only",
       "main_content_only",
       Kind::Flag,
       false,
       "[Crawler] Attempt to extract links only from the main content area.",
       kCrawler,
       {}},
      {"--query",
       "query",
       Kind::Text,
       nullptr,
       "[GoogleAI/GoogleSearch] Google search query string.",
       kGoogle,
       {}},
      {"--keyword", "keyword", Kind::Text, nullptr, "[LawScraper] Keyword to search.", kGoogle, {}},
      {"--wait",
       "wait",
       Kind::Int,
       nullptr,
       "[GoogleAI] Wait time in seconds after search.",
       kGoogle,
       {}},
      {"--search-pages",
       "search_pages",
       Kind::Int,
       5,
       "[GoogleSearch] Number of search result pages to process.",
       kGoogle,
       {}},
      {"--wait_selector",
       "wait_selector",
       Kind::Text,
       nullptr,
       "[LawScraper] CSS selector to wait for.",
       kLaw,
       {}},
      {"--browser_type",
       "browser_type",
       Kind::Text,
       nullptr,
       "[LawScraper] Browser type.",
       kLaw,
       {"chromium", "firefox", "webkit"}},
      {"--context_window",
       "context_window",
       Kind::Int,
       nullptr,
       "[LawScraper] Character window for snippets.",
       kLaw,
       {}},
      {"--merge_threshold",
       "merge_threshold",
       Kind::Int,
       nullptr,
       "[LawScraper] Snippet merge threshold.",
       kLaw,
       {}},
  };
  return table;
}

// A usage error; its text follows "error: " in the message.
struct UsageError {
  std::string message;
};

// An all-blank text yields an empty view.
std::string_view trim(std::string_view text) {
  const char* blanks = " \t\n\r\f\v";
  auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Decimal integers in every form the command line accepts, so that existing
// invocations keep working: blanks around, a sign, digits with single
// underscores between them.
std::optional<long long> to_int(std::string_view text) {
  // Example: ' -1_000 ' trims to '-1_000', collects '-1000' and yields -1000; '1__0', '_1', '1_'
  // and a lone '-' are rejected, since an underscore needs a digit before it and some character
  // after it, and the text must end in a digit.
  text = trim(text);
  std::string digits;
  std::size_t i = 0;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) digits += text[i++];
  bool last_was_digit = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      digits += c;
      last_was_digit = true;
    } else if (c == '_' && last_was_digit && i + 1 < text.size()) {
      last_was_digit = false;
    } else {
      return std::nullopt;
    }
  }
  if (!last_was_digit) return std::nullopt;
  errno = 0;
  long long value = std::strtoll(digits.c_str(), nullptr, 10);
  // Values beyond the long long range are rejected rather than taken at the limit strtoll returns.
  if (errno == ERANGE) return std::nullopt;
  return value;
}

// Accepts whatever strtod reads over the whole trimmed text, such as '1e3', 'inf' or 'nan'; any
// trailing character rejects it.
std::optional<double> to_float(std::string_view text) {
  std::string trimmed(trim(text));
  // strtod also reads hexadecimal, which a decimal option does not take.
  if (trimmed.empty() || trimmed.find_first_of("xX") != std::string::npos) return std::nullopt;
  char* end = nullptr;
  double value = std::strtod(trimmed.c_str(), &end);
  if (end != trimmed.c_str() + trimmed.size()) return std::nullopt;
  return value;
}

// Lets '-5' or '-0.5' stand as the value of a preceding option, so '--timeout -5' stores -5, while
// '-x' counts as a new option.
bool looks_like_negative_number(const std::string& arg) {
  return arg.size() > 1 && arg[0] == '-' && to_float(arg).has_value();
}

Json convert(const OptionSpec& spec, const std::string& value) {
  auto invalid = [&](const char* type) {
    return UsageError{std::string("argument ") + spec.name + ": invalid " + type + " value: '" +
                      value + "'"};
  };
  // Int and Float values are converted or rejected here; Text values go on to the choices check
  // and are stored as given.
  switch (spec.kind) {
    case Kind::Int:
      if (auto number = to_int(value)) return *number;
      throw invalid("int");
    case Kind::Float:
      if (auto number = to_float(value)) return *number;
      throw invalid("float");
    default:
      break;
  }
  if (!spec.choices.empty()) {
    bool allowed = false;
    std::string listed;
    for (const auto& choice : spec.choices) {
      allowed = allowed || choice == value;
      // For the browser_type choices this builds 'chromium', 'firefox', 'webkit' for the error
      // message.
      listed += (listed.empty() ? "'" : ", '") + choice + "'";
    }
    if (!allowed) {
      throw UsageError{std::string("argument ") + spec.name + ": invalid choice: '" + value +
                       "' (choose from " + listed + ")"};
    }
  }
  return value;
}

// Matches the full option name exactly; abbreviations are not recognised.
const OptionSpec* find_option(std::string_view name) {
  for (const auto& spec : option_table()) {
    if (name == spec.name) return &spec;
  }
  return nullptr;
}

// Flags get an empty value name, so their help line shows the option alone.
std::string value_name(const OptionSpec& spec) {
  if (!spec.choices.empty()) {
    std::string joined;
    for (const auto& choice : spec.choices) joined += (joined.empty() ? "" : ",") + choice;
    return "{" + joined + "}";
  }
  switch (spec.kind) {
    case Kind::Int:
      return "INT";
    case Kind::Float:
      return "FLOAT";
    case Kind::Text:
      return "TEXT";
    default:
      return "";
  }
}

std::string usage_line(const std::string& prog) {
  return "usage: " + prog + " [-h] [--task TEXT] [--output-stdout-json] [options]\n";
}

// Pads the invocation to column 24 after a two-space indent. Example: '--timeout INT' has 13
// characters and gets 9 spaces. An invocation of 22 or more characters stands alone, and its help
// starts on the next line, indented 24.
void help_entry(std::string& out, const std::string& invocation, const char* help) {
  constexpr std::size_t kColumn = 24;
  out += "  " + invocation;
  if (invocation.size() + 2 < kColumn) {
    out.append(kColumn - invocation.size() - 2, ' ');
  } else {
    out += "\n" + std::string(kColumn, ' ');
  }
  out += help;
  out += '\n';
}

Json parse_or_throw(const std::vector<std::string>& args, bool& help_asked) {
  Json parsed = Json::object();
  // Every destination starts at its default, null where the table gives none, so every key is
  // present in the result.
  for (const auto& spec : option_table()) parsed[spec.dest] = spec.default_value;
  std::vector<std::string> unrecognized;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Help wins over everything after it and over unrecognized arguments before it, but a bad
    // value before it has already thrown.
    if (arg == "-h" || arg == "--help") {
      help_asked = true;
      return parsed;
    }
    auto equals = arg.find('=');
    // Only arguments that start with -- and are longer than that are looked up, by the part before
    // any =, so --timeout=10 finds --timeout. A bare --, single-dash forms and plain words are
    // collected as unrecognized.
    bool is_long = arg.rfind("--", 0) == 0 && arg.size() > 2;
    const OptionSpec* spec =
        is_long ? find_option(std::string_view(arg).substr(0, equals)) : nullptr;
    if (!spec) {
      unrecognized.push_back(arg);
      continue;
    }
    if (spec->kind == Kind::Flag) {
      if (equals != std::string::npos) {
        // A flag given with =value is an error rather than being set.
        throw UsageError{std::string("argument ") + spec->name + ": ignored explicit argument '" +
                         arg.substr(equals + 1) + "'"};
      }
      parsed[spec->dest] = true;
      continue;
    }
    std::string value;
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size() &&
               (args[i + 1].rfind("-", 0) != 0 || looks_like_negative_number(args[i + 1]))) {
      value = args[++i];
    } else {
      throw UsageError{std::string("argument ") + spec->name + ": expected one argument"};
    }
    // A later occurrence of an option overwrites the earlier value.
    parsed[spec->dest] = convert(*spec, value);
  }
  // All unrecognized arguments are reported together, and only when the whole line parsed without
  // any other error.
  if (!unrecognized.empty()) {
    std::string listed;
    for (const auto& arg : unrecognized) listed += (listed.empty() ? "" : " ") + arg;
    throw UsageError{"unrecognized arguments: " + listed};
  }
  return parsed;
}

}  // namespace

std::string help_text(const std::string& prog) {
  std::string out = usage_line(prog) + "\n" + kDescription + "\n";
  // The group pointer starts null, so main-part options print under 'options:' with no heading of
  // their own; each change of pointer opens a new heading.
  const char* group = nullptr;
  bool main_part = true;
  out += "\noptions:\n";
  for (const auto& spec : option_table()) {
    if (spec.group != group) {
      // The help option is defined last in the main part, so it closes it.
      if (main_part) help_entry(out, "-h, --help", kHelpHelp);
      main_part = false;
      group = spec.group;
      out += "\n" + std::string(group) + ":\n";
    }
    std::string value = value_name(spec);
    help_entry(out, value.empty() ? spec.name : std::string(spec.name) + " " + value, spec.help);
  }
  return out;
}

ParsedCommandLine parse_options(const std::vector<std::string>& args, const std::string& prog) {
  bool help_asked = false;
  try {
    Json parsed = parse_or_throw(args, help_asked);
    if (help_asked) {
      // The output is flushed at once so that it is written before the run ends.
      std::fputs(help_text(prog).c_str(), stdout);
      std::fflush(stdout);
      return {std::nullopt, 0};
    }
    return {std::move(parsed), 0};
  } catch (const UsageError& error) {
    std::fprintf(stderr, "%s%s: error: %s\n", usage_line(prog).c_str(), prog.c_str(),
                 error.message.c_str());
    std::fflush(stderr);
    return {std::nullopt, 2};
  }
}

}  // namespace taskhub
