// Validation of semantic path strings and single-level names.
#pragma once

#include <string_view>

namespace tavrel {

// A well-formed semantic path: "/" followed by components of lower-case
// letters, digits, "-", "_" and ".", no empty, "." or ".." components, no
// trailing "/", 2 to 255 bytes.
bool IsValidPathString(std::string_view path);

// An action or action-set name: non-empty, only lower-case letters, digits,
// "-", "_" and ".".
bool IsValidSingleLevelPathName(const char* name);

}  // namespace tavrel
