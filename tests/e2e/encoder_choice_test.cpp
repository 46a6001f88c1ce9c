// xr-sample streams to headset-sim through the encoder KEST_ENCODER names.
// libx265 through libavcodec codes a 768 x 720 per-eye stream whose every
// received frame decodes; on this machine, which has no VAAPI device and no
// NVIDIA driver, vaapi and nvenc each say once why they could not open and
// the stream goes on with x265.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sample_to_sim.h"
#include "summary_json.h"

namespace qv_e2e {
namespace {

namespace fs = std::filesystem;

int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

TEST(EncoderChoiceTest, TheNamedEncoderCodesOrGivesWayToX265WithOneLine) {
  struct Case {
    const char* encoder;
    const char* size;
    const char* frames;
    std::string line;  // the one selection line the runtime writes
  };
  const Case cases[] = {
      {"libavcodec-x265", "768x720", "300", "[Server] vt_encoder: video encoder: libavcodec-x265 (asked for)"},
      {"vaapi", "256x256", "150",
       "[Server] vt_encoder: ERROR: video encoder vaapi asked for but could not open (hevc_vaapi: "
       "/dev/dri/renderD128: No such file or directory); x265 codes instead"},
      {"nvenc", "256x256", "150",
       "[Server] vt_encoder: ERROR: video encoder nvenc asked for but could not open (hevc_nvenc: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoder);
    SampleToSimOutput out;
    ASSERT_NO_FATAL_FAILURE(RunSampleToSim(
        fs::path(QV_E2E_WORK_DIR) / "encoder_choice" / c.encoder,
        {{"--duration", "60", "--motion", "yaw"},
         {"--seconds", "30", "--frames", c.frames, "--size", c.size},
         {"KEST_FOVEATION=0", std::string("KEST_ENCODER=") + c.encoder}},
        &out));
    const std::string& sample_log = out.sample_log;
    const std::string& summary = out.summary;

    // One line says which encoder codes, and it is the only one.
    EXPECT_EQ(CountOf(sample_log, c.line), 1) << sample_log;
    EXPECT_EQ(CountOf(sample_log, "vt_encoder: video encoder") + CountOf(sample_log, "vt_encoder: ERROR: video encoder"),
              1)
        << sample_log;

    // The stream reached headset-sim and every frame it received decoded.
    const auto taken = ValueAfter(sample_log, "taken");
    const auto received = NumberAt(summary, {"video", "frames"});
    const auto decoded = NumberAt(summary, {"decode", "decoded"});
    const auto errors = NumberAt(summary, {"decode", "decode_errors"});
    const auto lost = NumberAt(summary, {"video", "reassembly", "units_lost"});
    const auto idrs = NumberAt(summary, {"decode", "keyframes"});
    ASSERT_TRUE(taken && received && decoded && errors && lost && idrs) << sample_log << summary;
    EXPECT_GE(*received, 0.95 * double(*taken)) << summary;
    EXPECT_GE(*received, 30.0) << summary;
    EXPECT_EQ(*decoded, *received) << summary;
    EXPECT_EQ(*errors, 0.0) << summary;
    EXPECT_EQ(*lost, 0.0) << summary;
    // The stream's first frame is forced to be a keyframe for the new
    // client; with the refresh wave no other picture is one unless forced.
    EXPECT_GE(*idrs, 1.0) << summary;
  }
}

}  // namespace
}  // namespace qv_e2e
