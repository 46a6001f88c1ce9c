// What headset-sim does with the video it receives besides counting it.
#pragma once

#include <cstdint>
#include <string>

namespace headset_sim {

struct DecodeOptions {
  bool decode = true;
  std::string png_dir;      // empty: no pictures written
  uint32_t png_every = 30;  // every N-th decoded picture, the first included
  std::string dump_hevc;    // empty: no stream file
  std::string depth_dir;    // empty: depth maps not written
  uint32_t decode_threads = 2;  // slice threads of the decoder (1: none)
  std::string stage_trace;  // empty: no per-frame stage times written
};

}  // namespace headset_sim
