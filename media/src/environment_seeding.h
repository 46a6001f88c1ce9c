// Fills the tunables that no setter has written yet from the environment,
// at the first conversion.
#pragma once

#include "conversion_settings.h"

namespace qv::media {

// KEST_CONV_GAMMA: gamma exponent, default 0.9, 0 or less disables.
void SeedGammaFromEnvironment(ConversionSettings& settings);
// KEST_FOVEA: "1" or a number in (0, 8) switches foveation on.
void SeedFoveaFromEnvironment(ConversionSettings& settings);
// KEST_BRIGHTNESS: gain in (0.25, 4), else 1.
void SeedGainFromEnvironment(ConversionSettings& settings);

}  // namespace qv::media
