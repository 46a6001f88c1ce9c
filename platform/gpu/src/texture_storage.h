// Memory behind a texture and its views: owned, or someone else's.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>

namespace qv::gpu {

struct TextureStorage {
  std::uint8_t* owned = nullptr;  // aligned allocation, freed here
  std::function<void()> on_release;

  TextureStorage() = default;
  TextureStorage(const TextureStorage&) = delete;
  TextureStorage& operator=(const TextureStorage&) = delete;
  ~TextureStorage() {
    std::free(owned);
    if (on_release) on_release();
  }
};

}  // namespace qv::gpu
