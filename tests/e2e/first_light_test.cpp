// xr-sample, through the Khronos loader and the runtime, streams to
// headset-sim on loopback. Checks: nearly every frame that left the
// runtime's mailbox arrives and decodes, no fragment is lost, and each
// decoded picture shows the frame index its metadata names.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "png_frame_code.h"
#include "process_runner.h"
#include "summary_json.h"

namespace qv_e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kEyeWidth = 256;
constexpr int kEyeHeight = 256;

class FirstLightTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = fs::path(QV_E2E_WORK_DIR) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(work_);
    fs::create_directories(work_ / "png");
  }

  // Runs headset-sim for sim_seconds and xr-sample for sample_seconds
  // inside it; fills the outputs.
  void RunPair(int sim_seconds, int sample_seconds, const std::vector<std::string>& sim_extra) {
    std::vector<std::string> sim_args = {"--duration", std::to_string(sim_seconds), "--summary-json",
                                         (work_ / "summary.json").string(), "--png-dir", (work_ / "png").string(),
                                         "--png-every", "1", "--quiet"};
    sim_args.insert(sim_args.end(), sim_extra.begin(), sim_extra.end());
    ChildProcess sim(QV_HEADSET_SIM, sim_args, {}, (work_ / "headset-sim.log").string());
    ASSERT_TRUE(sim.Started());
    std::this_thread::sleep_for(300ms);
    const std::string size = std::to_string(kEyeWidth) + "x" + std::to_string(kEyeHeight);
    ChildProcess sample(QV_XR_SAMPLE, {"--seconds", std::to_string(sample_seconds), "--size", size, "--quiet"},
                        {std::string("XR_RUNTIME_JSON=") + QV_RUNTIME_MANIFEST, "KEST_FOVEATION=0"},
                        (work_ / "xr-sample.log").string());
    ASSERT_TRUE(sample.Started());
    sample_status_ = sample.Wait(std::chrono::seconds(sample_seconds + 60));
    sim_status_ = sim.Wait(std::chrono::seconds(sim_seconds + 60));
    sample_log_ = ReadFile((work_ / "xr-sample.log").string());
    sim_log_ = ReadFile((work_ / "headset-sim.log").string());
    summary_ = ReadFile((work_ / "summary.json").string());
  }

  double Summary(const std::vector<std::string>& path) {
    const auto value = NumberAt(summary_, path);
    EXPECT_TRUE(value.has_value()) << "summary lacks " << path.back() << ":\n" << summary_;
    return value.value_or(-1.0);
  }

  fs::path work_;
  int sample_status_ = -1, sim_status_ = -1;
  std::string sample_log_, sim_log_, summary_;
};

TEST_F(FirstLightTest, FramesArriveDecodedAndShowTheirOwnIndex) {
  RunPair(9, 4, {});
  ASSERT_EQ(sample_status_, 0) << sample_log_;
  ASSERT_EQ(sim_status_, 0) << sim_log_;
  ASSERT_FALSE(summary_.empty()) << sim_log_;

  const auto taken = ValueAfter(sample_log_, "taken");
  ASSERT_TRUE(taken.has_value()) << "no encode-worker stop line in the runtime's output:\n" << sample_log_;
  ASSERT_GT(*taken, 30) << sample_log_;
  const double received = Summary({"video", "frames"});
  const double decoded = Summary({"decode", "decoded"});
  EXPECT_GE(received, 0.95 * static_cast<double>(*taken)) << summary_;
  EXPECT_GE(decoded, 0.95 * static_cast<double>(*taken)) << summary_;
  EXPECT_LE(received, static_cast<double>(*taken)) << "more frames received than ever left the mailbox";
  EXPECT_EQ(Summary({"video", "reassembly", "units_lost"}), 0.0) << summary_;
  EXPECT_EQ(Summary({"decode", "decode_errors"}), 0.0) << summary_;
  EXPECT_EQ(Summary({"decode", "metadata_errors"}), 0.0) << summary_;

  // Every written picture: the drawn code of both eyes equals the metadata's
  // source_frame_index, which names the file.
  const std::regex name("frame_([0-9]+)\\.png");
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(work_ / "png")) {
    std::smatch match;
    const std::string file = entry.path().filename().string();
    if (!std::regex_match(file, match, name)) continue;
    const uint64_t source_index = std::stoull(match[1].str());
    const auto picture = ReadPng(entry.path().string());
    ASSERT_TRUE(picture.has_value()) << file;
    ASSERT_EQ(picture->width, 2 * kEyeWidth) << file;
    ASSERT_EQ(picture->height, kEyeHeight) << file;
    for (int eye = 0; eye < 2; ++eye) {
      const auto code = ReadFrameCode(*picture, eye * kEyeWidth, kEyeWidth);
      ASSERT_TRUE(code.has_value()) << file << " eye " << eye << ": blocks not readable";
      EXPECT_EQ(*code, source_index) << file << " eye " << eye;
    }
    ++checked;
  }
  EXPECT_EQ(checked, static_cast<int>(decoded)) << "every decoded picture is written and checked";
  EXPECT_GE(checked, 30);
}

}  // namespace
}  // namespace qv_e2e
