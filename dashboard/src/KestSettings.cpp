/*
 * Maps a controller profile name to its preset values; "smooth" and "responsive" have their own,
 * and any other name, "balanced" included, gets the last set.
 */
#include "KestSettings.h"

ControllerPreset ControllerPreset::forProfile(const QString& profile) {
  if (profile == QLatin1String("smooth")) return {70, 0.15, false};
  if (profile == QLatin1String("responsive")) return {130, 0.45, true};
  return {100, 0.25, true};
}
