// The in-process capture against a real PulseAudio server: a tone played by a
// thread of this very process is captured, converted and sent by the
// streaming server as AudioPacket datagrams to 127.0.0.1:9949.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <memory>
#include <regex>

#include "audio/audio_capture.h"
#include "audio_test_support.h"
#include "discovery/client_address.h"
#include "pulse_test_server.h"
#include "tav/tav_server.h"
#include "tone_analysis.h"

namespace tavrel::testing {
namespace {

using namespace std::chrono_literals;
using qv::audio::testing::DominantFrequency;
using qv::audio::testing::PeakAbs;
using qv::audio::testing::PulseTestServer;

std::atomic<uint64_t> g_sink_blocks{0};
std::atomic<uint64_t> g_sink_bad_shape{0};

// The session's sink, counting what passes through it.
void ForwardToServer(const int16_t* samples, uint32_t frames, uint32_t sample_rate, uint16_t channels) {
  ++g_sink_blocks;
  if (channels != 2 || sample_rate == 0 || frames == 0) ++g_sink_bad_shape;
  tav_audio_push(samples, frames, sample_rate, channels);
}

class SelfTapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Ready()) << server_.Error();
    ASSERT_TRUE(listener_.Bound()) << "port 9949 is taken";
    tavsrv::discovery::publish_client_address(*tavsrv::net::IpAddress::parse("127.0.0.1"));
    ClearDiagLog();
  }
  void TearDown() override {
    KestAudioCaptureStop();
    KestAudioCaptureSetClock(nullptr);
    tavsrv::discovery::clear_client_address();
  }

  // About a second of the tone, skipping the first blocks after an attach.
  AudioPortListener::Capture CaptureSecond() {
    listener_.Receive(4800, 5s);
    return listener_.Receive(48000, 10s);
  }

  PulseTestServer server_;
  AudioPortListener listener_;
};

TEST_F(SelfTapTest, OwnToneReachesTheAudioPortWithItsPitchAndLevel) {
  // Both orders: the tap starting while the process already plays, and the
  // tap waiting for the process's first playback stream.
  for (bool tone_first : {false, true}) {
    SCOPED_TRACE(tone_first ? "tone first" : "tap first");
    ClearDiagLog();
    std::unique_ptr<ToneThread> tone;
    if (tone_first) {
      tone = std::make_unique<ToneThread>(440.0, 0.5);
      ASSERT_TRUE(tone->WaitUntilPlaying());  // the stream is on the server
      ASSERT_TRUE(KestAudioCaptureStart(&ForwardToServer));
      EXPECT_TRUE(DiagLines("self-tap waiting").empty());
    } else {
      ASSERT_TRUE(KestAudioCaptureStart(&ForwardToServer));
      EXPECT_EQ(DiagLines("self-tap waiting for the process to open a playback stream").size(), 1u);
      tone = std::make_unique<ToneThread>(440.0, 0.5);
      ASSERT_TRUE(tone->WaitUntilPlaying());
    }
    EXPECT_TRUE(KestAudioCaptureRunning());
    ASSERT_TRUE(WaitFor([] { return !DiagLines("self-tap running").empty(); }, 10s));
    EXPECT_EQ(DiagLines("kest-D91-audio self-tap running: 48000 Hz, 2 ch, int16 on the wire").size(), 1u);

    listener_.Drain();
    AudioPortListener::Capture capture = CaptureSecond();
    ASSERT_GE(capture.left.size(), 24000u);
    EXPECT_EQ(capture.sample_rate, 48000u);
    EXPECT_EQ(capture.channels, 2);
    EXPECT_EQ(capture.bad_packets, 0u);
    EXPECT_LE(capture.largest_frames, 240u);
    EXPECT_NEAR(DominantFrequency(capture.left, 48000), 440.0, 10.0);
    EXPECT_NEAR(PeakAbs(capture.left), 0.5, 0.03);
    EXPECT_EQ(g_sink_bad_shape.load(), 0u);

    // The level line reports the tone's peak once a second.
    ASSERT_TRUE(WaitFor([] { return HasLevelLineNear(0.5, 0.02); }, 5s));
    KestAudioCaptureStop();
    EXPECT_FALSE(KestAudioCaptureRunning());
  }
}

TEST_F(SelfTapTest, FollowsTheProcessWhenItReplacesItsPlaybackStream) {
  ASSERT_TRUE(KestAudioCaptureStart(&ForwardToServer));
  {
    ToneThread low(300.0, 0.4);
    ASSERT_TRUE(low.WaitUntilPlaying());
    listener_.Drain();
    AudioPortListener::Capture capture = CaptureSecond();
    ASSERT_GE(capture.left.size(), 24000u);
    EXPECT_NEAR(DominantFrequency(capture.left, 48000), 300.0, 10.0);
  }
  ToneThread high(1000.0, 0.25);
  ASSERT_TRUE(high.WaitUntilPlaying());
  // Wait for the new stream's samples: the old stream's tail may still come first.
  AudioPortListener::Capture capture;
  ASSERT_TRUE(WaitFor([&] {
    capture = listener_.Receive(9600, 3s);
    return capture.left.size() >= 9600 && std::abs(DominantFrequency(capture.left, 48000) - 1000.0) < 10.0;
  }, 15s));
  EXPECT_NEAR(PeakAbs(capture.left), 0.25, 0.03);
}

TEST_F(SelfTapTest, SecondStartKeepsTheOneTap) {
  ToneThread tone(440.0, 0.5);
  ASSERT_TRUE(tone.WaitUntilPlaying());
  ASSERT_TRUE(KestAudioCaptureStart(&ForwardToServer));
  ASSERT_TRUE(WaitFor([] { return !DiagLines("self-tap running").empty(); }, 10s));
  ASSERT_TRUE(KestAudioCaptureStart(&ForwardToServer));
  ASSERT_TRUE(KestAudioCaptureStart(&ForwardToServer));
  listener_.Drain();
  AudioPortListener::Capture capture = CaptureSecond();
  ASSERT_GE(capture.left.size(), 24000u);
  // One tap: each sample arrives once, so the tone's peak is not doubled and
  // the stream is not interleaved with a second copy.
  EXPECT_NEAR(PeakAbs(capture.left), 0.5, 0.03);
  EXPECT_NEAR(DominantFrequency(capture.left, 48000), 440.0, 10.0);
  EXPECT_EQ(DiagLines("self-tap running").size(), 1u);
}

TEST_F(SelfTapTest, EmptySinkIsRefused) {
  EXPECT_FALSE(KestAudioCaptureStart(nullptr));
  EXPECT_FALSE(KestAudioCaptureRunning());
  KestAudioCaptureStop();  // harmless when nothing runs
  KestAudioCaptureStop();
}

std::atomic<int64_t> g_fake_now{0};
int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
// Every reading is 1.1 s after the previous one, so each block closes a window.
int64_t FastClock() { return g_fake_now.fetch_add(1'100'000'000); }

TEST_F(SelfTapTest, SilenceFromTheTapIsWarnedAboutOnce) {
  g_fake_now = SteadyNs() + 10'000'000'000;  // after any window earlier tests opened
  KestAudioCaptureSetClock(&FastClock);
  ToneThread silence(440.0, 0.0);
  ASSERT_TRUE(silence.WaitUntilPlaying());
  ASSERT_TRUE(KestAudioCaptureStart(&ForwardToServer));
  ASSERT_TRUE(WaitFor([] { return DiagLines("kest-D91d-audio level peak=0.0000 over 1 callbacks (last 1s)").size() >= 20; },
                      20s));
  const auto warnings = DiagLines("kest-D91e-audio");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("15s of pure silence from the tap — if the game IS playing sound on the Mac, the editor "
                             "app lacks the System Audio Recording permission (System Settings > Privacy & Security); "
                             "terminal launches borrow Terminal's grant, Finder launches need UnrealEditor.app added "
                             "explicitly"),
            std::string::npos);
  // The warning comes after the fifteenth silent window's level line, not before.
  std::vector<std::string> all = DiagLines("-audio ");
  size_t level_lines_before = 0;
  for (const std::string& line : all) {
    if (line.find("kest-D91e-audio") != std::string::npos) break;
    // Earlier tests' sound may close the first window; only silent ones count.
    if (line.find("kest-D91d-audio level peak=0.0000") != std::string::npos) ++level_lines_before;
  }
  EXPECT_EQ(level_lines_before, 15u);
}

TEST_F(SelfTapTest, NoReachableServerFailsWithTheProcessObjectMessage) {
  const std::string real = getenv("PULSE_SERVER") ? getenv("PULSE_SERVER") : "";
  setenv("PULSE_SERVER", "unix:/nonexistent/quorvane-test/native", 1);
  EXPECT_FALSE(KestAudioCaptureStart(&ForwardToServer));
  EXPECT_FALSE(KestAudioCaptureRunning());
  setenv("PULSE_SERVER", real.c_str(), 1);
  const auto failures = DiagLines("kest-D91-audio pid->process object failed err=1");
  ASSERT_EQ(failures.size(), 1u);
  // The sound server's own text follows the established one.
  EXPECT_TRUE(std::regex_search(failures[0], std::regex("err=1 \\(PulseAudio: [A-Za-z][^)]*\\)$"))) << failures[0];
  // Nothing was left behind: a later start with the server back works.
  ToneThread tone(440.0, 0.5);
  ASSERT_TRUE(tone.WaitUntilPlaying());
  ASSERT_TRUE(KestAudioCaptureStart(&ForwardToServer));
  listener_.Drain();
  EXPECT_GE(CaptureSecond().left.size(), 24000u);
}

}  // namespace
}  // namespace tavrel::testing
