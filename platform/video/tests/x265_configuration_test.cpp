/*
 * Tests MapToX265, which turns CompressionProperties into an x265 preset, tune, profile and a list
 * of named options, and X265CommandLine, which renders that configuration as flags.
 * StreamProperties describes a low-latency, rate-controlled stream used by most cases. ValueOf
 * returns "<unset>" for an absent option, so a missing setting can be asserted like any value.
 */
#include "qv/video/x265_configuration.h"

#include <gtest/gtest.h>

namespace qv::video {
namespace {

// This is a linear search, and the first option with the name wins.
std::string ValueOf(const X265Configuration& c, const std::string& name) {
  for (const X265Option& option : c.options) {
    if (option.name == name) return option.value;
  }
  return "<unset>";
}

CompressionProperties StreamProperties() {
  CompressionProperties p;
  p.width = 1984;
  p.height = 992;
  p.real_time = true;
  p.allow_frame_reordering = false;
  p.profile = HevcProfile::kMain10;
  p.max_frame_delay_count = 4;
  p.max_key_frame_interval = 12;
  p.average_bit_rate = 30'000'000;
  p.expected_frame_rate = 90;
  // The expectations below read this limit as 1,125,000 bytes per 0.2 s. That gives 9,000 kbit of
  // buffer and 45,000 kbit/s of maximum rate, next to the 30,000 kbit/s average.
  p.data_rate_limit = DataRateLimit{1'125'000, 0.2};
  return p;
}

TEST(X265Configuration, StreamPropertiesMapToLowLatencyRateControlledSettings) {
  const X265Configuration c = MapToX265(StreamProperties());
  EXPECT_EQ(c.preset, "ultrafast");
  EXPECT_EQ(c.tune, "zerolatency");
  EXPECT_EQ(c.profile, "main10");
  struct Expected {
    const char* name;
    const char* value;
  };
  // Rates are in kbit/s. No frame reordering gives 0 B-frames, and real-time mode gives no
  // lookahead and no scene-cut detection. No CTU size is set at this frame size.
  for (Expected e : {Expected{"input-res", "1984x992"}, Expected{"fps", "90"}, Expected{"bframes", "0"},
                     Expected{"frame-threads", "1"}, Expected{"pools", "2"}, Expected{"rc-lookahead", "0"},
                     Expected{"keyint", "12"}, Expected{"open-gop", "0"}, Expected{"scenecut", "0"},
                     Expected{"bitrate", "30000"}, Expected{"vbv-maxrate", "45000"}, Expected{"vbv-bufsize", "9000"},
                     Expected{"annexb", "0"}, Expected{"ctu", "<unset>"},
                     Expected{"range", "limited"}, Expected{"colormatrix", "bt709"}}) {
    EXPECT_EQ(ValueOf(c, e.name), e.value) << e.name;
  }
}

TEST(X265Configuration, UnsetPropertiesLeaveTheEncoderDefaults) {
  CompressionProperties p;
  p.width = 64;
  p.height = 16;
  const X265Configuration c = MapToX265(p);
  EXPECT_EQ(c.tune, "");
  EXPECT_EQ(ValueOf(c, "bitrate"), "<unset>");
  EXPECT_EQ(ValueOf(c, "vbv-maxrate"), "<unset>");
  EXPECT_EQ(ValueOf(c, "keyint"), "<unset>");
  EXPECT_EQ(ValueOf(c, "bframes"), "<unset>");
  // An unset frame rate falls back to 30.
  EXPECT_EQ(ValueOf(c, "fps"), "30");
  EXPECT_EQ(ValueOf(c, "ctu"), "16") << "16 rows are less than one 32-pixel CTU";
  p.max_key_frame_interval = 0;
  // A key-frame interval of 0 is passed as -1, whereas an unset interval leaves keyint out.
  EXPECT_EQ(ValueOf(MapToX265(p), "keyint"), "-1");
}

TEST(X265Configuration, IntraRefreshKeepsTheIntervalAsTheWavePeriod) {
  struct Case {
    bool intra_refresh;
    const char* flag;
  };
  // Intra refresh adds both the refresh and constrained-intra options and keeps the key-frame
  // interval at 12.
  for (Case c : {Case{false, "<unset>"}, Case{true, "1"}}) {
    CompressionProperties p = StreamProperties();
    p.intra_refresh = c.intra_refresh;
    const X265Configuration configuration = MapToX265(p);
    EXPECT_EQ(ValueOf(configuration, "intra-refresh"), c.flag);
    EXPECT_EQ(ValueOf(configuration, "constrained-intra"), c.flag);
    EXPECT_EQ(ValueOf(configuration, "keyint"), "12");
    // Only the enabled case puts the refresh flag on the command line.
    EXPECT_EQ(X265CommandLine(configuration).find("--intra-refresh") != std::string::npos, c.intra_refresh);
  }
}

TEST(X265Configuration, CommandLineReproducesTheSettings) {
  const std::string line = X265CommandLine(MapToX265(StreamProperties()));
  // --input-depth 16 matches the 16-bit samples in which the pixel buffers store their 10-bit
  // codes.
  for (const char* part : {"--preset ultrafast", "--tune zerolatency", "--profile main10", "--input-res 1984x992",
                           "--input-depth 16", "--bitrate 30000", "--vbv-maxrate 45000", "--vbv-bufsize 9000",
                           "--keyint 12", "--no-open-gop", "--frame-threads 1", "--pools 2", "--bframes 0",
                           "--no-repeat-headers", "--wpp"}) {
    EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
  }
  EXPECT_EQ(line.find("annexb"), std::string::npos) << "the program always writes a byte stream";
}

}  // namespace
}  // namespace qv::video
