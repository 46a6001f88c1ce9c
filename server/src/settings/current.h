// The settings in force now: environment variable first, then config.json, then the default.
#pragma once

#include "settings/settings_record.h"

namespace tavsrv::settings {

Settings current();

}  // namespace tavsrv::settings
