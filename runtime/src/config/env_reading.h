// Small readers for the KEST_* tunables of the frame loop and the swapchains.
// the value it reads in a function-local static, so a variable is read once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavrel {

// True when the variable is set and its first character is c.
bool EnvStartsWith(const char* name, char c);
// The whole text as a base-10 integer; nullopt when unset or not a number.
std::optional<int64_t> EnvInteger(const char* name);
// Parses text as a whole base-10 integer.
std::optional<int64_t> ParseInteger(const std::string& text);

}  // namespace tavrel
