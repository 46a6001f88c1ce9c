// Environment variables whose values were copied from config.json when the
// runtime library was loaded. For the live settings they are not the
// process's own: the file is read instead, so that its later edits apply.
#pragma once

#include <string_view>

namespace tavsrv::settings {

void note_copied_from_file(std::string_view variable);
bool copied_from_file(std::string_view variable);

}  // namespace tavsrv::settings
