/*
 * Replaces a file in one step by writing a temporary file and renaming it over the target,
 * removing the temporary file on any failure.
 */
#include "config/whole_file.h"

#include <filesystem>
#include <fstream>

#include "tavrel/runtime_platform.h"

namespace tavrel {

std::string ProcessTemporaryPath(const std::string& path) {
  return path + "." + std::to_string(runtime_platform::ProcessId()) + ".tmp";
}

bool WriteFileWhole(const std::string& path, const std::string& document, const std::string& temporary_path) {
  std::error_code ec;
  std::filesystem::path target(path);
  // Errors from creating the folder are ignored here; an unusable folder shows up as the temporary
  // file failing to open.
  std::filesystem::create_directories(target.parent_path(), ec);
  {
    std::ofstream out(temporary_path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << document;
    out.close();
    // A partly written temporary file must never replace the complete one.
    if (!out) {
      std::filesystem::remove(temporary_path, ec);
      return false;
    }
  }
  std::filesystem::rename(temporary_path, target, ec);
  if (!ec) return true;
  std::error_code ignored;
  std::filesystem::remove(temporary_path, ignored);
  return false;
}

}  // namespace tavrel
