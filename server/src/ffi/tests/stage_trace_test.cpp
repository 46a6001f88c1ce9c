// The benchmark's stage marks: off without a file, kept in order, bounded,
// written as "frame stage value" lines and forgotten once written.
#include "diag/stage_trace.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using tavsrv::diag::StageTrace;

namespace {

// Reads the whole file into a string.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::filesystem::path temp_file(const char* name) {
  // The process id in the name keeps test processes running at the same time apart; removing first
  // makes each test start with no file.
  auto path = std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(getpid()));
  std::filesystem::remove(path);
  return path;
}

}  // namespace

TEST(StageTrace, WithoutAFileNothingIsKept) {
  // An empty path turns tracing off: marks are ignored, and writing has nothing to do and
  // succeeds.
  StageTrace trace("", 8);
  EXPECT_FALSE(trace.enabled());
  trace.add(1, "submit", 5);
  EXPECT_EQ(trace.size(), 0u);
  EXPECT_TRUE(trace.write());
}

TEST(StageTrace, WritesMarksInOrderAndAppendsOnTheNextWrite) {
  const auto path = temp_file("stage_trace_order_");
  StageTrace trace(path.string(), 8);
  ASSERT_TRUE(trace.enabled());
  trace.add(7, "submit", 1000);
  trace.add(7, "callback", -3);
  // The largest uint64 and int64 values, and the negative value above, are written in full
  // decimal.
  trace.add(18446744073709551615ull, "sent", 9223372036854775807ll);
  ASSERT_TRUE(trace.write());
  // A write forgets the marks it wrote.
  EXPECT_EQ(trace.size(), 0u);
  trace.add(8, "submit", 2000);
  // The second write appends to the file instead of replacing it.
  ASSERT_TRUE(trace.write());
  EXPECT_EQ(read_all(path),
            "7 submit 1000\n7 callback -3\n18446744073709551615 sent 9223372036854775807\n8 submit 2000\n");
  std::filesystem::remove(path);
}

TEST(StageTrace, BeyondItsCapacityMarksAreCountedNotKept) {
  const auto path = temp_file("stage_trace_cap_");
  StageTrace trace(path.string(), 2);
  // With room for two, the first two marks are kept and the other three only counted.
  for (int i = 0; i < 5; ++i) trace.add(uint64_t(i), "submit", i);
  EXPECT_EQ(trace.size(), 2u);
  EXPECT_EQ(trace.dropped(), 3u);
  ASSERT_TRUE(trace.write());
  EXPECT_EQ(read_all(path), "0 submit 0\n1 submit 1\n");
  std::filesystem::remove(path);
}

TEST(StageTrace, AnUnwritableFileIsReported) {
  // Writing fails when the folder does not exist.
  StageTrace trace("/nonexistent-folder/marks.txt", 4);
  trace.add(1, "submit", 1);
  EXPECT_FALSE(trace.write());
}
