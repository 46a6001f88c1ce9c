#include "audio/level_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tavrel::audio {
namespace {

constexpr int64_t kSecond = 1'000'000'000;

// Feeds one window: a block at its start (which closes the previous window
// when more than a second has passed), then quieter blocks inside it.
struct Feeder {
  AudioLevelWindow window;
  int64_t now = 5 * kSecond;

  Feeder() { EXPECT_FALSE(window.Add(0.0f, now).has_value()); }  // opens the first window

  AudioLevelWindow::Report CloseWindow(float peak) {
    now += kSecond / 2;
    EXPECT_FALSE(window.Add(peak, now).has_value());
    now += kSecond / 2 + 1;
    auto report = window.Add(0.0f, now);
    EXPECT_TRUE(report.has_value());
    return report.value_or(AudioLevelWindow::Report{});
  }
};

TEST(LevelWindow, ReportsPeakAndCallbackCountOncePerSecond) {
  AudioLevelWindow window;
  EXPECT_FALSE(window.Add(0.2f, 10 * kSecond).has_value());            // first block opens the window
  EXPECT_FALSE(window.Add(0.7f, 10 * kSecond + kSecond / 2).has_value());
  EXPECT_FALSE(window.Add(0.1f, 11 * kSecond).has_value());            // exactly one second: not yet
  auto report = window.Add(0.3f, 11 * kSecond + 1);
  ASSERT_TRUE(report.has_value());
  EXPECT_FLOAT_EQ(report->peak, 0.7f);
  EXPECT_EQ(report->callbacks, 4u);
  EXPECT_FALSE(report->silence_warning);
  // The next window starts empty.
  EXPECT_FALSE(window.Add(0.05f, 11 * kSecond + 2).has_value());
  report = window.Add(0.0f, 12 * kSecond + 2);
  ASSERT_TRUE(report.has_value());
  EXPECT_FLOAT_EQ(report->peak, 0.05f);
  EXPECT_EQ(report->callbacks, 2u);
}

TEST(LevelWindow, FifteenthSilentSecondWarnsOnceEver) {
  Feeder f;
  for (int i = 1; i <= 14; ++i) {
    EXPECT_FALSE(f.CloseWindow(0.0f).silence_warning) << "silent second " << i;
  }
  EXPECT_EQ(f.window.SilentWindows(), 14);
  EXPECT_TRUE(f.CloseWindow(0.0f).silence_warning);
  EXPECT_FALSE(f.CloseWindow(0.0f).silence_warning);
  // Sound resets the count; fifteen more silent seconds give no second warning.
  EXPECT_FALSE(f.CloseWindow(0.5f).silence_warning);
  EXPECT_EQ(f.window.SilentWindows(), 0);
  for (int i = 1; i <= 20; ++i) EXPECT_FALSE(f.CloseWindow(0.0f).silence_warning);
  EXPECT_EQ(f.window.SilentWindows(), 20);
}

TEST(LevelWindow, SoundJustAboveTheThresholdResetsTheCount) {
  struct Case {
    float peak;
    int silent_after;
  };
  const Case cases[] = {{0.0f, 4}, {AudioLevelWindow::kSilenceThreshold, 4}, {0.00011f, 0}, {1.0f, 0}};
  for (const Case& c : cases) {
    Feeder f;
    for (int i = 0; i < 3; ++i) f.CloseWindow(0.0f);
    f.CloseWindow(c.peak);
    EXPECT_EQ(f.window.SilentWindows(), c.silent_after) << "peak " << c.peak;
  }
}

TEST(LevelWindow, SoundInTheFifteenthSecondPreventsTheWarning) {
  Feeder f;
  for (int i = 0; i < 14; ++i) f.CloseWindow(0.0f);
  EXPECT_FALSE(f.CloseWindow(0.2f).silence_warning);
  for (int i = 0; i < 14; ++i) EXPECT_FALSE(f.CloseWindow(0.0f).silence_warning);
  EXPECT_TRUE(f.CloseWindow(0.0f).silence_warning);
}

TEST(LevelWindow, ConcurrentCallersCloseEachWindowOnce) {
  AudioLevelWindow window;
  window.Add(0.0f, 0);
  std::atomic<int> reports{0};
  std::atomic<uint32_t> callbacks{0};
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      // Every caller presents the same late time: exactly one of them wins.
      for (int i = 0; i < kPerThread; ++i) {
        if (auto report = window.Add(0.5f, 2 * kSecond)) {
          ++reports;
          callbacks += report->callbacks;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(reports.load(), 1);
  EXPECT_GE(callbacks.load(), 2u);
  EXPECT_LE(callbacks.load(), kThreads * kPerThread + 1u);
}

}  // namespace
}  // namespace tavrel::audio
