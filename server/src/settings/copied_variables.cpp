#include "settings/copied_variables.h"

#include <mutex>
#include <set>
#include <string>

#include "tav/tav_server.h"

namespace tavsrv::settings {
namespace {

// Written at library load, read by the watcher and discovery threads.
struct CopiedVariables {
  std::mutex mutex;
  std::set<std::string, std::less<>> names;
};

CopiedVariables& copied() {
  static CopiedVariables variables;
  return variables;
}

}  // namespace

void note_copied_from_file(std::string_view variable) {
  CopiedVariables& variables = copied();
  std::lock_guard lock(variables.mutex);
  variables.names.emplace(variable);
}

bool copied_from_file(std::string_view variable) {
  CopiedVariables& variables = copied();
  std::lock_guard lock(variables.mutex);
  return variables.names.find(variable) != variables.names.end();
}

}  // namespace tavsrv::settings

extern "C" void tav_settings_note_copied_from_file(const char* variable) {
  if (variable == nullptr) return;
  try {
    tavsrv::settings::note_copied_from_file(variable);
  } catch (...) {
    // Out of memory: the variable then keeps overriding the file, as before.
  }
}
