// The rules for report names, which are also table names, and the unique names that an
// import gives.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace sestral::designer {

inline constexpr std::size_t kMaxNameLength = 64;

// The characters no report name may hold, in the order they are looked for (a message names
// the last one found). A new name and a renamed one keep the same rule: the name is a table
// name, quoted wherever it is used, so an apostrophe is allowed in both.
inline constexpr std::string_view kRefusedInReportNames = "\",%.!*?_[]";

// Length in characters (UTF-8), the unit of every length rule.
std::size_t characterCount(std::string_view text);

// The message that refuses a report name, or "" when the name passes: the rules of renaming a
// report, which any report name kept in a database must pass (no double quote and none of
// , % . ! * ? _ [ ], at most 64 characters, a first character above the blank). The name is
// checked as given: the caller trims it.
std::string reportNameProblem(std::string_view name);

// `wanted` when it is free, else the first free "wanted (1)", "wanted (2)", ...; the name is
// cut so that the whole stays within maxLength characters.
std::string uniqueName(const std::string& wanted, const std::function<bool(const std::string&)>& taken,
                       std::size_t maxLength = kMaxNameLength);

}  // namespace sestral::designer
