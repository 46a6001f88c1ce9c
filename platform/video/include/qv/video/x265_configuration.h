// How the session's properties become libx265 settings. The mapping is data
// (a preset, a tune, a profile and a list of named options, applied with
// x265's own parameter parser), so that the same settings can be printed as
// an x265 command line and a measurement can reproduce them outside.
#pragma once

#include <string>
#include <vector>

#include "qv/video/compression_properties.h"

namespace qv::video {

struct X265Option {
  enum class Kind {
    kValue,  // --name value
    kFlag,   // --name when value is "1", --no-name when "0"
  };
  enum class Scope {
    kEverywhere,
    kLibraryOnly,      // meaningful only through the library (e.g. NAL framing)
    kCommandLineOnly,  // the library takes it per picture instead (input depth)
  };
  std::string name;
  std::string value;
  Kind kind = Kind::kValue;
  Scope scope = Scope::kEverywhere;
};

struct X265Configuration {
  std::string preset;
  std::string tune;     // empty: none
  std::string profile;  // empty: the library's default
  std::vector<X265Option> options;
};

// Threads of x265's pool: two, matching the two cores of the target machine;
// one frame thread keeps output in step with input.
inline constexpr int kX265PoolThreads = 2;
inline constexpr const char* kX265Preset = "ultrafast";
// Frame rate assumed when the session was given none (x265 needs one).
inline constexpr int kDefaultExpectedFrameRate = 30;

X265Configuration MapToX265(const CompressionProperties& properties);

// The settings as arguments of the x265 program, e.g.
// "--preset ultrafast --tune zerolatency --profile main10 --input-res 256x144 ...".
std::string X265CommandLine(const X265Configuration& configuration);

}  // namespace qv::video
