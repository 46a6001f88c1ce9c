/*
 * Tests two things: the shared diagnostic log file and the per-category duration maxima.
 * `KestLifeLog` and `kest::DiagLog` append to the same file at `kest::DiagLogPath`. Life lines
 * carry a time, the tag `kest-D19-life`, a sequence number that grows by one per call, the name
 * and the text. `EntryDurationMaxima::Note` returns a report string only when its time is more
 * than one second past the window it is filling; otherwise it returns an empty value.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "config/diag_log.h"
#include "entry/life_log.h"

namespace tavrel {
namespace {

using namespace std::chrono_literals;

// A missing file gives an empty vector, because the first `getline` on a failed stream stops the
// loop at once.
std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(LifeLog, LinesCarryTimeSequenceNameAndText) {
  // Removing the file first leaves only this test's lines in it, so the count of three below
  // holds.
  std::filesystem::remove(kest::DiagLogPath());
  KestLifeLog("xrGetSystem", "result=0");
  KestLifeLog("xrDestroyInstance-done", "");
  kest::DiagLog("kest-D18-config", "hello");
  auto lines = Lines(kest::DiagLogPath());
  ASSERT_EQ(lines.size(), 3u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, std::regex(R"((\d+) kest-D19-life #(\d+) xrGetSystem result=0)")));
  // Captures the life sequence number so the next line can be checked as exactly one higher,
  // whatever earlier tests have logged.
  int first = std::stoi(m[2]);
  ASSERT_TRUE(std::regex_match(lines[1], m, std::regex(R"(\d+ kest-D19-life #(\d+) xrDestroyInstance-done)")));
  EXPECT_EQ(std::stoi(m[1]), first + 1);
  // Config lines take a time of exactly thirteen digits, with no sequence number.
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(\d{13} kest-D18-config hello)")));
}

TEST(EntryDurations, MaximaPerCategoryReportedOncePerSecond) {
  EntryDurationMaxima maxima;
  // Starts 100 seconds past the clock's zero point, so the window arithmetic never touches the
  // epoch itself.
  auto t0 = EntryDurationMaxima::Clock::time_point{} + 100s;
  EXPECT_FALSE(maxima.Note("sync", 2.0, t0));
  EXPECT_FALSE(maxima.Note("locate", 1.5, t0 + 100ms));
  EXPECT_FALSE(maxima.Note("locate", 0.5, t0 + 200ms));
  EXPECT_FALSE(maxima.Note("haptic", 0.25, t0 + 1000ms)) << "exactly one second is not more than one";
  auto report = maxima.Note("sync", 1.0, t0 + 1001ms);
  ASSERT_TRUE(report);
  EXPECT_EQ(*report, "max sync=2.000ms locate=1.500ms haptic=0.250ms over last second");
  // The second report comes 1001 ms after the first, again just past one second.
  auto next = maxima.Note("xyz", 3.0, t0 + 2002ms);
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, "max sync=0.000ms locate=3.000ms haptic=0.000ms over last second");
}

}  // namespace
}  // namespace tavrel
