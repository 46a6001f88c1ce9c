// xrBeginSession's audio switches, read once per process: each ctest entry
// runs this program with one setting of KEST_AUDIO / KEST_AUDIO_INPROC and
// names the expected outcome in QV_EXPECT_AUDIO (idle, disabled, capture).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "../frame/frame_test_fixture.h"
#include "audio/audio_capture.h"
#include "audio_test_support.h"
#include "pulse_test_server.h"

namespace tavrel::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kIdleLine =
    "kest-D91f-audio in-process tap idle — the dashboard owns audio capture (KEST_AUDIO_INPROC=1 restores the old "
    "path for dashboard-less runs)";
constexpr const char* kDisabledLine = "kest-D91-audio disabled (KEST_AUDIO=0)";

class SessionAudioTest : public FrameLoopTest {
 protected:
  void SetUp() override {
    FrameLoopTest::SetUp();
    const char* expect = getenv("QV_EXPECT_AUDIO");
    ASSERT_NE(expect, nullptr) << "QV_EXPECT_AUDIO names the expected outcome";
    expected_ = expect;
    ASSERT_TRUE(server_.Ready()) << server_.Error();
    ClearDiagLog();
  }
  void TearDown() override {
    KestAudioCaptureStop();  // sessions never stop it; the test does, before its server goes
    FrameLoopTest::TearDown();
  }

  // One session from creation to begin, then ended and destroyed.
  void RunSession() {
    ASSERT_EQ(CreateSession(), XR_SUCCESS);
    BeginSession();
    ASSERT_EQ(Xr().RequestExitSession(session_), XR_SUCCESS);
    ASSERT_EQ(Xr().EndSession(session_), XR_SUCCESS);
    ASSERT_EQ(Xr().DestroySession(session_), XR_SUCCESS);
    session_ = XR_NULL_HANDLE;
  }

  std::string expected_;
  qv::audio::testing::PulseTestServer server_;
};

TEST_F(SessionAudioTest, EveryBeginAppliesTheProcessSwitches) {
  CreateInstance();
  RunSession();
  RunSession();  // a second session in the same process
  const size_t idle = DiagLines(kIdleLine).size();
  const size_t disabled = DiagLines(kDisabledLine).size();
  if (expected_ == "idle") {
    EXPECT_EQ(idle, 2u);
    EXPECT_EQ(disabled, 0u);
    EXPECT_FALSE(KestAudioCaptureRunning());
  } else if (expected_ == "disabled") {
    EXPECT_EQ(disabled, 2u);
    EXPECT_EQ(idle, 0u);
    EXPECT_FALSE(KestAudioCaptureRunning());
  } else if (expected_ == "capture") {
    EXPECT_EQ(idle + disabled, 0u);
    // Started at the first begin and still running after both sessions ended.
    EXPECT_TRUE(KestAudioCaptureRunning());
    EXPECT_EQ(DiagLines("self-tap waiting for the process to open a playback stream").size(), 1u);
    // The tap attaches once the process plays.
    ToneThread tone(440.0, 0.5);
    ASSERT_TRUE(tone.WaitUntilPlaying());
    EXPECT_TRUE(WaitFor([] { return DiagLines("self-tap running: 48000 Hz, 2 ch").size() == 1; }, 10s));
    EXPECT_TRUE(WaitFor([] { return HasLevelLineNear(0.5, 0.02); }, 10s));
  } else {
    FAIL() << "unknown QV_EXPECT_AUDIO " << expected_;
  }
  EXPECT_TRUE(DiagLines("AudioHardwareCreateProcessTap failed").empty());
}

}  // namespace
}  // namespace tavrel::testing
