// The settings in force now: environment variable first, then config.json, then the default.
#pragma once

#include "settings/settings_record.h"

namespace tavsrv::settings {

// Reads config.json when it changed (the watcher's thread, stream start).
Settings current();
// From the text last read, without touching the file: for the connection
// path, which a flood of requests must not turn into a flood of reads.
Settings last_read();

}  // namespace tavsrv::settings
