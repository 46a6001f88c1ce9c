// The small TOML subset of tavrel-runtime.toml: "key = value" lines, comments
// and section headers skipped, unknown keys and bad values ignored.
#pragma once

#include <istream>
#include <string>
#include <string_view>

#include "config/config_values.h"

namespace tavrel {

// Starts from base and applies every valid line of input.
ConfigValues ParseConfigToml(std::istream& input, const ConfigValues& base);

// Strips spaces, tabs, CR and LF at both ends.
std::string Trim(std::string_view text);
// True exactly for "1", "true" and "yes", in any letter case.
bool ParseBool(std::string_view text);
// Trims and drops one pair of surrounding double quotes.
std::string ParseString(std::string_view text);

}  // namespace tavrel
