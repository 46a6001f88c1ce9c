// Writing a file so that readers see either the previous or the new
// complete contents, never a part: the document goes to a temporary file
// beside it, which is then renamed over it.
#pragma once

#include <string>

namespace tavrel {

// path with the process id and ".tmp" appended: a temporary name no other
// process writes, when several processes replace the same file.
std::string ProcessTemporaryPath(const std::string& path);

// Creates the folder if needed; false when nothing was replaced (the
// temporary file is then removed).
bool WriteFileWhole(const std::string& path, const std::string& document, const std::string& temporary_path);

}  // namespace tavrel
