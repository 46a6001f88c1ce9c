// Grid and region extents in pixels or threads.
#pragma once

#include <cstdint>

namespace qv::gpu {

struct Size3 {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t depth = 1;
};

struct Origin2 {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
};

}  // namespace qv::gpu
