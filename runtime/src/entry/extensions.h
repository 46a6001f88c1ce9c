// The instance extensions the runtime offers.
#pragma once

#include <cstdint>
#include <vector>

namespace tavrel {

struct ExtensionInfo {
  const char* name;
  uint32_t spec_version;
};

// Built afresh on every call: KEST_ENABLE_DEPTH_EXT and
// KEST_ENABLE_FOVEATION_EXT are read each time.
std::vector<ExtensionInfo> GetSupportedExtensionInfos();

// The metal alias is stored and checked under the ratified name.
const char* CanonicalExtensionName(const char* name);

}  // namespace tavrel
