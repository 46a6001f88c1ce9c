// Finds the runtime manifest whose path the dashboard hands to the OpenXR
// loader.
#pragma once

#include <QString>

class ManifestLocator {
 public:
  // First existing of: next to the program; KEST_RUNTIME_JSON (when set and
  // not empty, taken as it is); the build tree's ../runtime/; the install
  // tree's ../share/openxr/1/openxr_quorvane.json; else the fallback under
  // the home folder, returned even when it does not exist.
  static QString resolve(const QString& programDir, const QString& envValue, const QString& home);
  static QString resolve();
};
