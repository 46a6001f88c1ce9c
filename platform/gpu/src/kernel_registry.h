// Lookup in the process-wide kernel table.
#pragma once

#include <optional>
#include <string>

#include "qv/gpu/kernel.h"

namespace qv::gpu {

std::optional<KernelDefinition> FindKernel(const std::string& name);

}  // namespace qv::gpu
