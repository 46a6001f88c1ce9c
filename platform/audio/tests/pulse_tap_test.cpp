/*
 * Tests PulseTap against a private PulseAudio server. Each fixture test starts tone_player
 * children at distinct frequencies, opens a per-process or global tap, and checks the captured
 * left channel with the tone measurements. Collector stores blocks under a mutex, so the test
 * thread can poll the size and copy the samples while blocks arrive. A tap for a process opens
 * only once that process has a stream, so TapWhenPlaying retries until one exists. The last test
 * points PULSE_SERVER at a missing socket to check the unreachable-server error.
 */
#include "quorvane/audio/pulse_tap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "child_process.h"
#include "pulse_test_server.h"
#include "tone_analysis.h"

using namespace qv::audio;
using namespace qv::audio::testing;
using namespace std::chrono_literals;

namespace {

// Collects the left channel of every block delivered by a tap.
struct Collector {
  std::mutex mutex;
  std::vector<double> left;
  TapFormat format;
  size_t blocks = 0;

  TapBlockCallback Callback() {
    return [this](const float* samples, size_t count, const TapFormat& f) {
      std::lock_guard<std::mutex> lock(mutex);
      format = f;
      ++blocks;
      // Steps through the interleaved samples by the channel count and keeps the first sample of
      // each frame; with 2 channels, a count of 960 adds 480 left samples.
      for (size_t i = 0; i < count; i += f.channels) left.push_back(samples[i]);
    };
  }
  size_t Size() {
    std::lock_guard<std::mutex> lock(mutex);
    return left.size();
  }
  std::vector<double> Copy() {
    std::lock_guard<std::mutex> lock(mutex);
    return left;
  }
};

// Polls every 20 ms until the limit, then checks once more, so a condition met right at the
// deadline still counts.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

// Retries until the player's stream shows up on the server.
std::unique_ptr<PulseTap> TapWhenPlaying(pid_t pid, Collector& collector, TapError* error) {
  std::unique_ptr<PulseTap> tap;
  WaitFor([&] {
    // Each attempt overwrites tap and error, so the caller sees the result of the last attempt.
    tap = PulseTap::ForProcess(pid, collector.Callback(), error);
    return tap != nullptr;
  });
  return tap;
}

class PulseTapTest : public ::testing::Test {
 protected:
  // If the server failed to start, each test stops here and prints its error text.
  void SetUp() override { ASSERT_TRUE(server_.Ready()) << server_.Error(); }
  PulseTestServer server_;
};

TEST_F(PulseTapTest, ProcessTapCarriesThatProcessesToneOnly) {
  ChildProcess tapped({QV_TONE_PLAYER, "440", "0.5"});
  ChildProcess other({QV_TONE_PLAYER, "1250", "0.5"});
  Collector collector;
  TapError error = TapError::None;
  auto tap = TapWhenPlaying(tapped.Pid(), collector, &error);
  ASSERT_TRUE(tap) << TapErrorText(error);
  EXPECT_GE(tap->SinkInputIndex(), 0);
  EXPECT_EQ(tap->Format().channels, 2);
  EXPECT_EQ(tap->Format().sample_rate, 48000u);
  // 48000 left samples is one second at 48 kHz; the last 24000, half a second, are analysed.
  ASSERT_TRUE(WaitFor([&] { return collector.Size() >= 48000; }));
  std::vector<double> left = collector.Copy();
  // Skip the start, where the stream may still be filling.
  std::vector<double> steady(left.end() - 24000, left.end());
  EXPECT_NEAR(DominantFrequency(steady, 48000), 440, 5);
  EXPECT_NEAR(PeakAbs(steady), 0.5, 0.05);
  // A power ratio of 100 is 20 dB, so the other player's 1250 Hz tone must be nearly absent from
  // this process's tap.
  EXPECT_GT(TonePower(steady, 48000, 440), 100 * TonePower(steady, 48000, 1250));
}

TEST_F(PulseTapTest, GlobalTapHearsEveryProcess) {
  ChildProcess a({QV_TONE_PLAYER, "440", "0.3"});
  ChildProcess b({QV_TONE_PLAYER, "1250", "0.3"});
  Collector probe;
  TapError error = TapError::None;
  // These taps only confirm that both players' streams exist before the global tap opens; each one
  // is destroyed at the end of its statement.
  ASSERT_TRUE(TapWhenPlaying(a.Pid(), probe, &error));
  ASSERT_TRUE(TapWhenPlaying(b.Pid(), probe, &error));
  Collector collector;
  auto tap = PulseTap::Global(collector.Callback(), &error);
  ASSERT_TRUE(tap) << TapErrorText(error);
  EXPECT_EQ(tap->SinkInputIndex(), -1);
  ASSERT_TRUE(WaitFor([&] { return collector.Size() >= 48000; }));
  std::vector<double> left = collector.Copy();
  std::vector<double> steady(left.end() - 24000, left.end());
  double p440 = TonePower(steady, 48000, 440);
  double p1250 = TonePower(steady, 48000, 1250);
  // Neither child plays 700 Hz, so its power is the background that each tone must exceed by 20
  // dB.
  double p700 = TonePower(steady, 48000, 700);
  EXPECT_GT(p440, 100 * p700);
  EXPECT_GT(p1250, 100 * p700);
}

TEST_F(PulseTapTest, ProcessThatDoesNotPlayIsNotTapped) {
  ChildProcess playing({QV_TONE_PLAYER, "440", "0.5"});
  // sleep never opens an audio stream, which gives a live process with nothing to tap.
  ChildProcess silent({"sleep", "30"});
  Collector collector;
  TapError error = TapError::None;
  // Waiting for the other player makes sure the server has a playing stream, so the refusal
  // depends on this pid and not on an idle server.
  ASSERT_TRUE(TapWhenPlaying(playing.Pid(), collector, &error));
  Collector silent_collector;
  auto tap = PulseTap::ForProcess(silent.Pid(), silent_collector.Callback(), &error);
  EXPECT_FALSE(tap);
  EXPECT_EQ(error, TapError::ProcessNotPlaying);
  EXPECT_EQ(silent_collector.blocks, 0u);
}

TEST_F(PulseTapTest, TapEndsWhenTheProcessGoes) {
  ChildProcess player({QV_TONE_PLAYER, "440", "0.5"});
  Collector collector;
  TapError error = TapError::None;
  auto tap = TapWhenPlaying(player.Pid(), collector, &error);
  ASSERT_TRUE(tap);
  ASSERT_TRUE(WaitFor([&] { return collector.Size() > 0; }));
  EXPECT_TRUE(tap->IsRunning());
  const pid_t gone = player.Pid();
  // Stop kills and reaps the player, so its stream goes away and the tap is expected to stop
  // running.
  player.Stop();
  EXPECT_TRUE(WaitFor([&] { return !tap->IsRunning(); }));
  // A fresh tap for the departed process finds nothing to monitor.
  EXPECT_FALSE(PulseTap::ForProcess(gone, collector.Callback(), &error));
  EXPECT_EQ(error, TapError::ProcessNotPlaying);
}

TEST_F(PulseTapTest, InvalidProcessIdIsRefused) {
  Collector collector;
  TapError error = TapError::None;
  // Pid 0 and negative pids name no single process, so both are refused.
  EXPECT_FALSE(PulseTap::ForProcess(0, collector.Callback(), &error));
  EXPECT_EQ(error, TapError::ProcessNotPlaying);
  EXPECT_FALSE(PulseTap::ForProcess(-5, collector.Callback(), &error));
}

TEST(PulseTapNoServer, ReportsUnreachableServer) {
  // This test has no fixture server, so the variable is set here and unset at the end, leaving
  // later tests unaffected.
  setenv("PULSE_SERVER", "unix:/nonexistent/qv-no-server", 1);
  TapError error = TapError::None;
  auto tap = PulseTap::Global([](const float*, size_t, const TapFormat&) {}, &error);
  EXPECT_FALSE(tap);
  EXPECT_EQ(error, TapError::ServerUnreachable);
  unsetenv("PULSE_SERVER");
}

}  // namespace
