// xr-sample, through the Khronos loader and the runtime, streams to
// headset-sim on loopback. Checks: nearly every frame that left the
// runtime's mailbox arrives and decodes, no fragment is lost, and each
// decoded picture shows the frame index its metadata names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// Fixture shared by the three tests: RunPair runs both programs and fills the fields at the end,
// which each test then checks, and CheckPictureCodes and Summary read what that run left in the
// work folder.
class FirstLightTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own folder named after it, and removing it first means CheckPictureCodes
    // and the depth scan count only this run's files.
    work_ = fs::path(QV_E2E_WORK_DIR) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(work_);
    // An earlier run's status file would show its last client.
    if (const char* state = std::getenv("XDG_STATE_HOME")) {
      fs::remove(fs::path(state) / "tavrel" / "runtime_status.json");
    }
    fs::create_directories(work_ / "png");
  }

  // Runs headset-sim for sim_seconds and xr-sample for sample_seconds
  // inside it; fills the outputs.
  void RunPair(int sim_seconds, int sample_seconds, const std::vector<std::string>& sample_extra = {}) {
    // --png-every 1 writes every decoded picture, which the checks comparing the PNG count with
    // the summary's decoded count rely on.
    const std::vector<std::string> sim_args = {
        "--duration", std::to_string(sim_seconds), "--summary-json", (work_ / "summary.json").string(),
        "--png-dir",  (work_ / "png").string(),   "--png-every",     "1",
        "--depth-dir", (work_ / "depth").string(), "--motion",       "yaw",
        "--quiet"};
    ChildProcess sim(QV_HEADSET_SIM, sim_args, {}, (work_ / "headset-sim.log").string());
    ASSERT_TRUE(sim.Started());
    // Gives headset-sim a 300 ms head start before xr-sample is launched.
    std::this_thread::sleep_for(300ms);
    const std::string size = std::to_string(kEyeWidth) + "x" + std::to_string(kEyeHeight);
    // A frame cap of 1000000 is never reached, so --seconds is what ends the sample.
    std::vector<std::string> sample_args = {"--seconds", std::to_string(sample_seconds), "--frames", "1000000",
                                            "--size", size, "--quiet"};
    sample_args.insert(sample_args.end(), sample_extra.begin(), sample_extra.end());
    // XR_RUNTIME_JSON points the OpenXR loader at the runtime under test instead of any system
    // runtime.
    ChildProcess sample(QV_XR_SAMPLE, sample_args,
                        {std::string("XR_RUNTIME_JSON=") + QV_RUNTIME_MANIFEST, "KEST_FOVEATION=0"},
                        (work_ / "xr-sample.log").string());
    ASSERT_TRUE(sample.Started());
    // Blocks for at most sample_seconds while xr-sample runs, returning early once a streaming
    // status is seen.
    WatchStatusFile(std::chrono::seconds(sample_seconds));
    // The sample is waited for first; headset-sim runs longer (9 s against 4 s in the tests) and
    // each wait allows 60 s of slack over its own duration.
    sample_status_ = sample.Wait(std::chrono::seconds(sample_seconds + 60));
    sim_status_ = sim.Wait(std::chrono::seconds(sim_seconds + 60));
    sample_log_ = ReadFile((work_ / "xr-sample.log").string());
    sim_log_ = ReadFile((work_ / "headset-sim.log").string());
    // Read only after both processes were waited for, so the summary is complete.
    summary_ = ReadFile((work_ / "summary.json").string());
  }

  // A missing key records a non-fatal failure and returns -1, so the test goes on and any
  // comparison against a count or a bound also fails.
  double Summary(const std::vector<std::string>& path) {
    const auto value = NumberAt(summary_, path);
    EXPECT_TRUE(value.has_value()) << "summary lacks " << path.back() << ":\n" << summary_;
    return value.value_or(-1.0);
  }

  // Reads the runtime's status file while the application runs and keeps
  // the first version that shows the streaming client.
  void WatchStatusFile(std::chrono::seconds how_long) {
    const char* state = std::getenv("XDG_STATE_HOME");
    // Without XDG_STATE_HOME nothing is watched and status_while_streaming_ stays empty, so the
    // status checks in the first test fail.
    if (state == nullptr) return;
    const fs::path path = fs::path(state) / "tavrel" / "runtime_status.json";
    const auto end = std::chrono::steady_clock::now() + how_long;
    // Polls every 50 ms; a missing or half-written file just fails the two finds and is read again
    // on the next pass.
    while (std::chrono::steady_clock::now() < end) {
      const std::string text = ReadFile(path.string());
      if (text.find("\"client_ip\": \"127.0.0.1\"") != std::string::npos &&
          text.find("\"state\": \"streaming\"") != std::string::npos) {
        status_while_streaming_ = text;
        return;
      }
      std::this_thread::sleep_for(50ms);
    }
  }

  // Checks that both eyes of every written picture show the frame index of
  // the metadata that names the file; returns how many were checked.
  int CheckPictureCodes() {
    // regex_match needs the whole file name to match, so other files in the folder are skipped.
    const std::regex name("frame_([0-9]+)\\.png");
    int checked = 0;
    for (const auto& entry : fs::directory_iterator(work_ / "png")) {
      std::smatch match;
      const std::string file = entry.path().filename().string();
      if (!std::regex_match(file, match, name)) continue;
      const uint64_t source_index = std::stoull(match[1].str());
      const auto picture = ReadPng(entry.path().string());
      EXPECT_TRUE(picture.has_value()) << file;
      if (!picture) continue;
      EXPECT_EQ(picture->width, 2 * kEyeWidth) << file;
      EXPECT_EQ(picture->height, kEyeHeight) << file;
      for (int eye = 0; eye < 2; ++eye) {
        // Each eye is decoded from its own half: the left eye from x 0 to 255, the right from x
        // 256 to 511.
        const auto code = ReadFrameCode(*picture, eye * kEyeWidth, kEyeWidth);
        EXPECT_TRUE(code.has_value()) << file << " eye " << eye << ": blocks not readable";
        if (code) EXPECT_EQ(*code, source_index) << file << " eye " << eye;
      }
      ++checked;
    }
    return checked;
  }

  fs::path work_;
  int sample_status_ = -1, sim_status_ = -1;
  std::string sample_log_, sim_log_, summary_;
  std::string status_while_streaming_;
};

TEST_F(FirstLightTest, FramesArriveDecodedAndShowTheirOwnIndex) {
  RunPair(9, 4);
  ASSERT_EQ(sample_status_, 0) << sample_log_;
  ASSERT_EQ(sim_status_, 0) << sim_log_;
  ASSERT_FALSE(summary_.empty()) << sim_log_;

  const auto taken = ValueAfter(sample_log_, "taken");
  ASSERT_TRUE(taken.has_value()) << "no encode-worker stop line in the runtime's output:\n" << sample_log_;
  // At least 31 frames, so the 95 % bounds below mean something: with taken 100, received and
  // decoded must each reach 95.
  ASSERT_GT(*taken, 30) << sample_log_;
  const double received = Summary({"video", "frames"});
  const double decoded = Summary({"decode", "decoded"});
  EXPECT_GE(received, 0.95 * static_cast<double>(*taken)) << summary_;
  EXPECT_GE(decoded, 0.95 * static_cast<double>(*taken)) << summary_;
  // A frame can only arrive if it left the mailbox, so the received count is bounded by taken.
  EXPECT_LE(received, static_cast<double>(*taken)) << "more frames received than ever left the mailbox";
  EXPECT_EQ(Summary({"video", "reassembly", "units_lost"}), 0.0) << summary_;
  EXPECT_EQ(Summary({"decode", "decode_errors"}), 0.0) << summary_;
  EXPECT_EQ(Summary({"decode", "metadata_errors"}), 0.0) << summary_;

  // Equality holds only if every decoded picture was written as a PNG and each eye's code matched
  // its file name.
  EXPECT_EQ(CheckPictureCodes(), static_cast<int>(decoded)) << "every decoded picture is written and checked";

  // While the client was connected the status file named it.
  EXPECT_NE(status_while_streaming_.find("\"state\": \"streaming\""), std::string::npos)
      << "status file never showed the client: " << status_while_streaming_;
  EXPECT_NE(status_while_streaming_.find("\"client_name\": \"Quorvane client\""), std::string::npos)
      << status_while_streaming_;

  // The render pose of each frame is the head motion headset-sim sent,
  // turned ahead by at most the prediction.
  EXPECT_GE(Summary({"video", "pose_error_deg", "n"}), 30.0) << summary_;
  // The 95th percentile of pose error stays within 2 degrees, with at least 30 samples measured
  // above.
  EXPECT_LE(Summary({"video", "pose_error_deg", "p95"}), 2.0) << summary_;
  EXPECT_EQ(Summary({"video", "pose_unmatched"}), 0.0) << summary_;
}

// A 16-bit PGM depth map as headset-sim writes it.
struct DepthMap {
  // values holds width × height samples in row order, one uint16_t per pixel.
  int width = 0, height = 0;
  std::vector<uint16_t> values;
};

std::optional<DepthMap> ReadDepthPgm(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  DepthMap map;
  int max_value = 0;
  // Only binary PGM ("P5") with a maximum of 65535 is accepted, so each sample is two bytes.
  if (!(in >> magic >> map.width >> map.height >> max_value) || magic != "P5" || max_value != 65535) return {};
  // Consumes the single whitespace byte after the maximum, where the binary samples begin.
  in.get();
  std::vector<unsigned char> bytes(static_cast<size_t>(map.width) * map.height * 2);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return {};
  // Samples are big-endian: the bytes 0x40 0x00 give 16384.
  for (size_t i = 0; i < bytes.size(); i += 2) map.values.push_back(static_cast<uint16_t>(bytes[i] << 8 | bytes[i + 1]));
  return map;
}

// xr-sample's depth layout (0.25 top left, 0.75 top right, 0.5 bottom),
// mean-pooled: windows never straddle the edges at these sizes.
uint16_t ExpectedPooledDepth(int x, int y, int size) {
  // With size 128: y ≥ 64 gives 0.5, otherwise x < 64 gives 0.25 and x ≥ 64 gives 0.75; the cast
  // truncates, so 0.25 becomes 16383, 0.5 becomes 32767 and 0.75 becomes 49151.
  const float depth = y >= size / 2 ? 0.5f : (x < size / 2 ? 0.25f : 0.75f);
  return static_cast<uint16_t>(depth * 65535.0f);
}

TEST_F(FirstLightTest, DepthMapsCarryThePooledPatternOfAStreamedFrame) {
  RunPair(9, 4, {"--depth"});
  ASSERT_EQ(sample_status_, 0) << sample_log_;
  ASSERT_EQ(sim_status_, 0) << sim_log_;
  const std::regex name("depth_([0-9]+)\\.pgm");
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(work_ / "depth")) {
    std::smatch match;
    const std::string file = entry.path().filename().string();
    if (!std::regex_match(file, match, name)) continue;
    const auto map = ReadDepthPgm(entry.path());
    ASSERT_TRUE(map.has_value()) << file;
    // The runtime's default size.
    ASSERT_EQ(map->width, 128) << file;
    ASSERT_EQ(map->height, 128) << file;
    int wrong = 0;
    // Mismatches are counted rather than asserted one by one, so a bad map gives one failure, not
    // thousands.
    for (int y = 0; y < map->height; ++y)
      for (int x = 0; x < map->width; ++x)
        wrong += map->values[static_cast<size_t>(y) * map->width + x] != ExpectedPooledDepth(x, y, map->width);
    EXPECT_EQ(wrong, 0) << file;
    // Tagged with a video frame that arrived and decoded.
    const std::string picture = "frame_" + std::string(8 - std::min<size_t>(8, match[1].length()), '0') +
                                match[1].str() + ".png";
    EXPECT_TRUE(fs::exists(work_ / "png" / picture)) << file << " names no received frame";
    ++checked;
  }
  // At least three maps must be checked, and the checked count must equal the number of depth
  // images headset-sim reports.
  EXPECT_GE(checked, 3) << sim_log_ << summary_;
  EXPECT_EQ(static_cast<double>(checked), Summary({"depth", "images"}));
}

TEST_F(FirstLightTest, FramesAreHeldUntilTheApplicationRendersTheClientFieldOfView) {
  RunPair(10, 6, {"--fixed-fov-seconds", "2.5"});
  ASSERT_EQ(sample_status_, 0) << sample_log_;
  ASSERT_EQ(sim_status_, 0) << sim_log_;
  EXPECT_NE(sample_log_.find("kest-vr3-fovgate: stream gate: holding frames until client FOV"), std::string::npos)
      << sample_log_;
  // While the gate holds it must log the field of view the application submitted.
  EXPECT_NE(sample_log_.find("kest-vr5-fovsrc: stream gate holding — submitted fov L=(-0.800,0.800,0.800,-0.800)"),
            std::string::npos);
  std::smatch open;
  // The capture group holds how many frames the gate skipped before opening.
  ASSERT_TRUE(std::regex_search(sample_log_, open, std::regex("stream gate: OPEN after ([0-9]+) skipped frames")))
      << "the gate never opened";
  // At least 10 frames must have been held back before the gate opened.
  EXPECT_GE(std::stoi(open[1].str()), 10) << "frames were held while the field of view differed";
  const double decoded = Summary({"decode", "decoded"});
  EXPECT_GE(decoded, 30.0) << summary_;
  // After the gate opens, every decoded picture must still show its own index.
  EXPECT_EQ(CheckPictureCodes(), static_cast<int>(decoded));
}

}  // namespace
}  // namespace qv_e2e
