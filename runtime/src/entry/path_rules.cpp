/*
 * Checks semantic path strings and action names against the allowed character set and shape.
 * IsValidPathString walks the path one slash-separated component at a time.
 */
#include "entry/path_rules.h"

namespace tavrel {
namespace {

bool IsPathNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
}

}  // namespace

bool IsValidPathString(std::string_view path) {
  if (path.size() < 2 || path.size() > 255) return false;
  if (path.front() != '/' || path.back() == '/') return false;
  size_t start = 1;
  // Each pass takes the text up to the next '/' or the end: "/user/hand/left" yields user, hand
  // and left, while "/a//b" fails on its empty component.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view component = path.substr(start, end - start);
    if (component.empty() || component == "." || component == "..") return false;
    for (char c : component) {
      if (!IsPathNameChar(c)) return false;
    }
    start = end + 1;
  }
  return true;
}

bool IsValidSingleLevelPathName(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  for (const char* p = name; *p != '\0'; ++p) {
    if (!IsPathNameChar(*p)) return false;
  }
  return true;
}

}  // namespace tavrel
