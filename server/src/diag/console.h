// The server's own output: status lines on standard output, errors on standard error.
#pragma once

#include <string_view>

namespace tavsrv::diag {

void say(std::string_view line);       // standard output
void complain(std::string_view line);  // standard error

}  // namespace tavsrv::diag
