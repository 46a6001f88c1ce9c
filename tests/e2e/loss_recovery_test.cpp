// xr-sample at 384x352 per eye streams to headset-sim over a link that
// loses 2 % of the video fragments; headset-sim asks for a keyframe on every
// unit lost, as a client does. (The measurement at 768x720, where a unit
// spans more fragments and is lost more often, is bench/loss.) With the intra refresh (the default), most
// frames are still shown whole, and every damage heals: by an IDR picture the
// request brings, or by the refresh wave. The seed fixes which fragments are
// lost; the timing of the machine does not, so the floor is loose.
#include <gtest/gtest.h>

#include <filesystem>

#include "sample_to_sim.h"
#include "summary_json.h"

namespace qv_e2e {
namespace {

namespace fs = std::filesystem;

TEST(LossRecoveryTest, MostFramesAreShownAndEveryDamageHealsAtTwoPercentLoss) {
  SampleToSimOutput out;
  ASSERT_NO_FATAL_FAILURE(RunSampleToSim(
      fs::path(QV_E2E_WORK_DIR) / "loss_recovery",
      {{"--duration", "60", "--no-decode", "--loss", "2", "--loss-seed", "7", "--idr-on-loss", "--refresh-period",
        "12"},
       {"--seconds", "10", "--frames", "1000000", "--size", "384x352"},
       {"KEST_GOP=12", "KEST_REFRESH=intra"}},
      &out));
  const std::string& summary = out.summary;

  // The ports are fixed: another program streaming on this machine would answer instead.
  ASSERT_EQ(NumberAt(summary, {"stream", "width"}).value_or(0), 768.0) << "not this test's stream\n" << summary;
  const auto health = [&](const char* key) { return NumberAt(summary, {"video", "health", key}).value_or(-1); };
  ASSERT_GE(health("frames"), 60.0) << summary;
  EXPECT_GT(health("fragments_dropped"), 0.0) << summary;
  EXPECT_GT(health("lost"), 0.0) << "the loss must have hit some units\n" << summary;
  EXPECT_EQ(health("keyframe_requests"), health("lost")) << summary;
  EXPECT_GE(health("idrs_received"), 2.0) << "requests bring IDR pictures\n" << summary;
  EXPECT_GE(health("shown_share"), 0.60) << summary;
  // Every damage heals: each run of frames not shown ends with a shown one,
  // but for one the end of the session may cut off; and none lasts long.
  EXPECT_GE(health("healed_runs") + 1, health("damaged_runs")) << summary;
  EXPECT_LE(health("longest_damaged_ms"), 2000.0) << summary;
}

}  // namespace
}  // namespace qv_e2e
