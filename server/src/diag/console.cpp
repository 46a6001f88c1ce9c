/*
 * Writes a line plus a newline to standard output or standard error in a single fwrite, flushed at
 * once so each line shows immediately.
 */
#include "diag/console.h"

#include <cstdio>
#include <string>

namespace tavsrv::diag {
namespace {

void write_line(FILE* stream, std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

void say(std::string_view line) { write_line(stdout, line); }
void complain(std::string_view line) { write_line(stderr, line); }

}  // namespace tavsrv::diag
