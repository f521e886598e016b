#pragma once

// taskhub's command line: the option table, its parser and its help text.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace taskhub {

using Json = nlohmann::ordered_json;

// What parsing came to: the parsed options, or the exit status of a run that
// ends here (0 after the help, 2 after a usage error).
struct ParsedCommandLine {
  std::optional<Json> options;
  int exit_status = 0;
};

// Parses `args` (the arguments after the program name) against the option
// table. The result maps every option's destination, in table order, to its
// value or default (null where there is none). Prints the help to standard
// output or a usage error to standard error itself; `prog` names the program
// in both.
ParsedCommandLine parse_options(const std::vector<std::string>& args, const std::string& prog);

// The full help text, ending in a line end.
std::string help_text(const std::string& prog);

}  // namespace taskhub
