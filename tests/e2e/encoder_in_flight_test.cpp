// xr-sample at 768 x 720 per eye, through the loader and the runtime,
// streams to headset-sim on loopback at the stream's own rate. x265 cannot
// code that at 90 frames a second on a small machine, so the encoder is the
// bottleneck. From the runtime's per-frame stage marks: when a frame was
// handed to the encoder, the encoder held no more frames than the in-flight
// limit (1 by default), so a frame waited behind at most one other. The
// sample submits a fixed number of frames (or stops at a time cap), so a
// slow machine gives the encoder longer rather than fewer frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "sample_to_sim.h"
#include "summary_json.h"

namespace qv_e2e {
namespace {

namespace fs = std::filesystem;

struct FrameMarks {
  int64_t submit = 0;  // handed to the encoder
  int64_t done = 0;    // unit sent (or, when it was not, its callback)
};

std::map<uint64_t, FrameMarks> ReadMarks(const fs::path& path) {
  std::map<uint64_t, FrameMarks> frames;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    uint64_t frame = 0;
    std::string stage;
    int64_t value = 0;
    if (!(fields >> frame >> stage >> value)) continue;
    FrameMarks& m = frames[frame];
    if (stage == "submit") m.submit = value;
    if (stage == "sent" || (stage == "callback" && m.done == 0)) m.done = value;
  }
  return frames;
}

// For every frame handed to the encoder: how many frames handed earlier had
// not been sent yet at that moment. The count can only be below what the
// encoder held (a frame is in flight until its callback returns, after its
// last fragment was sent), so it never shows less waiting than there was.
std::vector<int> FramesAheadAtSubmit(const std::map<uint64_t, FrameMarks>& frames) {
  std::vector<FrameMarks> submitted;
  for (const auto& [frame, m] : frames)
    if (m.submit > 0 && m.done > 0) submitted.push_back(m);
  std::vector<int> ahead;
  for (const FrameMarks& f : submitted) {
    ahead.push_back(static_cast<int>(std::count_if(submitted.begin(), submitted.end(), [&](const FrameMarks& g) {
      return g.submit < f.submit && g.done > f.submit;
    })));
  }
  return ahead;
}

TEST(EncoderInFlightTest, AFrameWaitsBehindAtMostTheLimitAt768x720) {
  const fs::path work = fs::path(QV_E2E_WORK_DIR) / "encoder_in_flight";
  const fs::path marks = work / "runtime_marks.txt";
  SampleToSimOutput out;
  ASSERT_NO_FATAL_FAILURE(RunSampleToSim(work, {{"--duration", "60", "--motion", "yaw"},
                                                {"--seconds", "40", "--frames", "300", "--size", "768x720"},
                                                {"KEST_FOVEATION=0", "KEST_STAGE_TRACE=" + marks.string()}},
                                         &out));
  const std::string& sample_log = out.sample_log;
  const std::string& summary = out.summary;
  EXPECT_NE(sample_log.find("a frame goes to the encoder only while it holds at most 1"), std::string::npos)
      << sample_log;

  const std::vector<int> ahead = FramesAheadAtSubmit(ReadMarks(marks));
  ASSERT_GE(ahead.size(), 30u) << "too few frames went through the encoder";
  EXPECT_LE(*std::max_element(ahead.begin(), ahead.end()), 1) << "a frame waited behind more than one other";

  // What a user sees: pictures decoded, with their motion-to-video latency.
  const auto decoded = NumberAt(summary, {"decode", "decoded"});
  const auto latency_n = NumberAt(summary, {"decode", "motion_to_decoded_ms", "n"});
  ASSERT_TRUE(decoded && latency_n) << summary;
  EXPECT_GE(*decoded, 30.0) << summary;
  EXPECT_GE(*latency_n, 0.9 * *decoded) << "nearly every decoded picture names its tracking sample";
}

}  // namespace
}  // namespace qv_e2e
