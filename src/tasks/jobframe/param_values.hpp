#pragma once

// Typed reading of task parameter values. The drivers' parameters are typed,
// so a value of another kind fails the task with common::TypeError, named after
// the parameter and the kind the value had ("max_depth must be an integer, not
// str").

#include <string>

#include "tasks/jobframe/base_task.hpp"

namespace tasks::jobframe {

// The kind of `value` in the task's own words: "str", "int", "NoneType", ...
std::string type_name(const Json& value);

std::string as_text(const Json& value, const char* name);
// An integer beyond int raises common::ValueError instead of being cut short.
int as_integer(const Json& value, const char* name);
double as_real(const Json& value, const char* name);
bool as_flag(const Json& value, const char* name);

}  // namespace tasks::jobframe
