// Test helper: splitting HEVC byte streams into NAL units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qv/video/sample_buffer.h"

namespace qv::video::testing {

inline constexpr int kNalVps = 32;
inline constexpr int kNalSps = 33;
inline constexpr int kNalPps = 34;
inline constexpr int kNalIdrWRadl = 19;
inline constexpr int kNalIdrNLp = 20;

struct NalUnit {
  int type = -1;
  std::vector<std::uint8_t> bytes;  // header and payload, no prefix
};

inline int NalType(const std::uint8_t* nal) { return (nal[0] >> 1) & 0x3f; }
inline bool IsIdr(int type) { return type == kNalIdrWRadl || type == kNalIdrNLp; }
inline bool IsSlice(int type) { return type >= 0 && type <= 31; }

// Units of a stream in which every unit follows a 00 00 00 01 start code.
// *well_formed is false when the stream does not start with a start code or
// a unit is empty.
std::vector<NalUnit> SplitAnnexB(const std::uint8_t* data, std::size_t size, bool* well_formed);

// Units of a buffer of 4-byte big-endian length prefixes; *well_formed is
// false when a length runs past the end or is zero.
std::vector<NalUnit> SplitLengthPrefixed(const std::uint8_t* data, std::size_t size, bool* well_formed);

// A sample as an Annex-B access unit, with the format description's
// parameter sets in front when asked.
std::vector<std::uint8_t> SampleToAnnexB(const SampleBuffer& sample, bool with_parameter_sets);

}  // namespace qv::video::testing
