// stream_stats.json: the figures of an interval from two counter readings,
// the document, and the file the reporter keeps whole while it rewrites it
// far faster than production does and a reader reads it in a loop.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>
#include <thread>

#include "streaming/stream_stats_record.h"
#include "streaming/stream_stats_reporter.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// compare runs only after the size check, so an end longer than the text gives false instead of an
// out-of-range offset.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Adds n samples of ms to the bucket counts.
void AddTimes(TavTimingCounts* counts, double ms, uint32_t n) { counts->counts[tav_timing_bucket(ms)] += n; }

// Buckets 0 to 255 are 0.1 ms wide up to 25.6 ms, then 1 ms wide: 26.7 is in 257, which covers
// 26.6 to 27.6. Bucket 511 takes everything from 280.6 up, and negatives fall into bucket 0.
TEST(StreamStatsRecord, TimingBucketsCoverTenthsThenMillisecondsThenEverythingLonger) {
  const struct {
    double ms;
    uint32_t bucket;
  } cases[] = {{-1.0, 0}, {0.0, 0},     {0.05, 0},    {0.1, 1},      {2.34, 23},   {25.59, 255},
               {25.6, 256}, {26.7, 257}, {280.5, 510}, {280.7, 511}, {1e9, 511}};
  for (const auto& c : cases) EXPECT_EQ(tav_timing_bucket(c.ms), c.bucket) << c.ms;
  // A bucket reports its midpoint: 2.3 to 2.4 gives 2.35, and 26.6 to 27.6 gives 27.1.
  EXPECT_DOUBLE_EQ(tav_timing_bucket_ms(23), 2.35);
  EXPECT_DOUBLE_EQ(tav_timing_bucket_ms(257), 27.1);
}

// The 1000 samples at 40 ms are in both readings, so they cancel. Of the 100 new samples, 90 lie
// in the 2.0 to 2.1 bucket, which covers p50 and p90, and 10 lie in the 9.0 to 9.1 bucket, which
// covers p95. Equal readings give 0.
TEST(StreamStatsRecord, PercentilesAreTakenOverTheIntervalOnly) {
  TavTimingCounts before{}, after{};
  AddTimes(&before, 40.0, 1000);  // an earlier, slow interval
  after = before;
  AddTimes(&after, 2.0, 90);
  AddTimes(&after, 9.0, 10);
  EXPECT_DOUBLE_EQ(TimingPercentileMs(before, after, 0.50), 2.05);
  EXPECT_DOUBLE_EQ(TimingPercentileMs(before, after, 0.90), 2.05);
  EXPECT_DOUBLE_EQ(TimingPercentileMs(before, after, 0.95), 9.05);
  EXPECT_DOUBLE_EQ(TimingPercentileMs(after, after, 0.5), 0.0) << "no samples, no figure";
}

// Worked figures: 170 frames sent in 2 s give 85 fps. 5,000,000 bytes * 8 / 2 s is 20 Mbps, and
// 180 tracking packets / 2 s is 90 per second. 400,000,000 ns over 100 new samples is 4 ms, and
// 2,150,000,000 ns over 100 is 21.5 ms. Target fps, pacing and the display estimate come from the
// later reading alone.
TEST(StreamStatsRecord, FiguresOfAnIntervalComeFromTheGrowthOfEachCounter) {
  StreamCounters before, after;
  before.steady_ns = 10'000'000'000;
  after.steady_ns = 12'000'000'000;  // two seconds
  before.frames_submitted = 100, after.frames_submitted = 280;
  before.frames_replaced = 5, after.frames_replaced = 9;
  before.depth_maps_sent = 7, after.depth_maps_sent = 67;
  before.tracking_packets = 1000, after.tracking_packets = 1180;
  after.target_fps = 90;
  after.pacing_multiple = 2;
  after.display_estimate_ms = 47.5;
  before.ages = {10, 50'000'000, 300'000'000};
  after.ages = {110, 50'000'000 + 100 * 4'000'000LL, 300'000'000 + 100 * 21'500'000LL};
  before.server.frames_sent = 90, after.server.frames_sent = 260;
  before.server.video_bytes_sent = 1'000'000, after.server.video_bytes_sent = 1'000'000 + 5'000'000;
  before.server.keyframes = 3, after.server.keyframes = 9;
  before.server.keyframe_requests = 1, after.server.keyframe_requests = 2;
  before.server.forced_keyframes = 4, after.server.forced_keyframes = 7;
  after.server.refresh = TAV_REFRESH_KEYFRAME;
  before.server.audio_packets_sent = 0, after.server.audio_packets_sent = 400;
  AddTimes(&after.server.encode, 12.0, 170);
  AddTimes(&after.server.conversion, 3.0, 170);
  AddTimes(&after.server.send, 0.5, 170);

  const StreamStatsRecord r = StreamStatsBetween(before, after);
  EXPECT_DOUBLE_EQ(r.interval_s, 2.0);
  EXPECT_EQ(r.frames_submitted, 180u);
  EXPECT_EQ(r.frames_streamed, 170u);
  EXPECT_EQ(r.frames_replaced, 4u);
  EXPECT_DOUBLE_EQ(r.delivered_fps, 85.0);
  EXPECT_EQ(r.target_fps, 90u);
  EXPECT_DOUBLE_EQ(r.encode_ms_p50, 12.05);
  EXPECT_DOUBLE_EQ(r.conversion_ms_p95, 3.05);
  EXPECT_DOUBLE_EQ(r.send_ms_p50, 0.55);
  EXPECT_DOUBLE_EQ(r.bitrate_mbps, 20.0);  // 5 MB in 2 s
  EXPECT_EQ(r.keyframes, 6u);
  EXPECT_EQ(r.keyframe_requests, 1u);
  EXPECT_EQ(r.forced_keyframes, 3u);
  EXPECT_EQ(r.refresh, "keyframe");
  after.server.refresh = TAV_REFRESH_INTRA;
  EXPECT_EQ(StreamStatsBetween(before, after).refresh, "intra");
  EXPECT_DOUBLE_EQ(r.tracking_packets_per_s, 90.0);
  EXPECT_DOUBLE_EQ(r.tracking_age_ms, 4.0);
  EXPECT_DOUBLE_EQ(r.render_pose_age_ms, 21.5);
  EXPECT_EQ(r.depth_maps_sent, 60u);
  EXPECT_EQ(r.audio_packets_sent, 400u);
  EXPECT_EQ(r.pacing_multiple, 2u);
  EXPECT_DOUBLE_EQ(r.display_estimate_ms, 47.5);
}

// A counter lower than before gives 0, not an unsigned wrap-around to a huge number.
TEST(StreamStatsRecord, CountersThatStartedAgainGiveZeroNotHugeFigures) {
  StreamCounters before, after;
  before.steady_ns = 0, after.steady_ns = 1'000'000'000;
  before.frames_submitted = 500, after.frames_submitted = 3;
  before.server.frames_sent = 400, after.server.frames_sent = 2;
  const StreamStatsRecord r = StreamStatsBetween(before, after);
  EXPECT_EQ(r.frames_submitted, 0u);
  EXPECT_EQ(r.frames_streamed, 0u);
  EXPECT_DOUBLE_EQ(r.delivered_fps, 0.0);
}

// The test expects seq then process_id first, every key on its own two-space-indented line, and
// fps with two decimals. A NaN is written as 0.000 because JSON has no NaN. The last key has no
// trailing comma.
TEST(StreamStatsRecord, DocumentStartsWithSeqAndCarriesEveryFigureOnItsOwnLine) {
  StreamStatsRecord r;
  r.seq = 42;
  r.process_id = 4242;
  r.updated_at_unix_ms = 1'765'000'000'123;
  r.delivered_fps = 89.5;
  r.bitrate_mbps = std::numeric_limits<double>::quiet_NaN();
  const std::string doc = StreamStatsDocument(r);
  EXPECT_EQ(doc.rfind("{\n  \"seq\": 42,\n  \"process_id\": 4242,\n", 0), 0u) << doc;
  for (const char* key : {"runtime_version", "state", "updated_at_unix_ms", "interval_s", "frames_submitted",
                          "frames_streamed", "frames_replaced", "delivered_fps", "target_fps", "conversion_ms_p50",
                          "conversion_ms_p95", "encode_ms_p50", "encode_ms_p95", "send_ms_p50", "send_ms_p95",
                          "bitrate_mbps", "keyframes", "keyframe_requests", "forced_keyframes", "refresh", "tracking_packets_per_s",
                          "tracking_age_ms", "render_pose_age_ms", "depth_maps_sent", "audio_packets_sent",
                          "display_estimate_ms", "pacing_multiple"}) {
    EXPECT_NE(doc.find(std::string("\n  \"") + key + "\": "), std::string::npos) << key;
  }
  EXPECT_NE(doc.find("\"state\": \"streaming\""), std::string::npos);
  EXPECT_NE(doc.find("\"delivered_fps\": 89.50,"), std::string::npos);
  // A default-built record reports refresh as "intra".
  EXPECT_NE(doc.find("\"refresh\": \"intra\","), std::string::npos) << doc;
  EXPECT_NE(doc.find("\"bitrate_mbps\": 0.000,"), std::string::npos) << "JSON has no NaN";
  EXPECT_TRUE(EndsWith(doc, "  \"pacing_multiple\": 0\n}\n")) << doc;
  EXPECT_NE(doc.find("\"start_failure\": \"\","), std::string::npos) << doc;
  r.ended = true;
  EXPECT_NE(StreamStatsDocument(r).find("\"state\": \"ended\""), std::string::npos);
}

// The earlier reading's X265 is ignored. An unknown code such as 77 gives an empty name, as
// TAV_ENCODER_NONE does.
TEST(StreamStatsRecord, TheEncoderInUseIsNamedFromTheLaterReading) {
  struct Case {
    uint32_t code;
    const char* name;
  };
  for (Case c : {Case{TAV_ENCODER_NONE, ""}, Case{TAV_ENCODER_X265, "x265"},
                 Case{TAV_ENCODER_LIBAVCODEC_X265, "libavcodec-x265"}, Case{TAV_ENCODER_VAAPI, "vaapi"},
                 Case{TAV_ENCODER_NVENC, "nvenc"}, Case{77, ""}}) {
    StreamCounters before, after;
    before.steady_ns = 0, after.steady_ns = 1'000'000'000;
    before.server.encoder = TAV_ENCODER_X265;
    after.server.encoder = c.code;
    const StreamStatsRecord r = StreamStatsBetween(before, after);
    EXPECT_EQ(r.encoder, c.name) << c.code;
    EXPECT_NE(StreamStatsDocument(r).find(std::string("\n  \"encoder\": \"") + c.name + "\",\n"), std::string::npos)
        << c.code;
  }
}

// Quotes and the newline are escaped, so a reason can neither end the JSON string nor start a new
// line in the file.
TEST(StreamStatsRecord, AStartFailureIsItsOwnStateWithTheReasonEscaped) {
  StreamStatsRecord r;
  r.start_failure = "bind \"9943\" failed:\nforged line";
  const std::string doc = StreamStatsDocument(r);
  EXPECT_NE(doc.find("\"state\": \"not_started\","), std::string::npos) << doc;
  EXPECT_NE(doc.find("\"start_failure\": \"bind \\\"9943\\\" failed:\\nforged line\","), std::string::npos) << doc;
}

// A file that is absent or cannot be opened reads as an empty string, which the polling loop
// treats as not yet written.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The pattern is anchored at the start of the document; a document that does not begin this way
// gives seq 0.
uint64_t SeqOf(const std::string& doc) {
  static const std::regex seq("^\\{\n  \"seq\": ([0-9]+),");
  std::smatch match;
  return std::regex_search(doc, match, seq) ? std::stoull(match[1].str()) : 0;
}

class StreamStatsReporterTest : public ::testing::Test {
 protected:
  // Each test gets its own directory named after it, emptied first, so files from earlier runs
  // cannot satisfy or fail the checks.
  void SetUp() override {
    const char* state = std::getenv("XDG_STATE_HOME");
    dir_ = (state != nullptr ? fs::path(state) : fs::temp_directory_path()) / "stream_stats_test" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    path_ = dir_ / "stream_stats.json";
  }

  // Counters of a steady stream: every reading adds 90 frames, 88 streamed.
  StreamStatsReporter::CounterSource SteadyStream() {
    // Each reading n puts the clock at n seconds and the counters at 90n and 88n, so every
    // interval shows 90 submitted and 88 streamed however fast the reporter polls. When
    // disconnected it returns no reading at all.
    return [this]() -> std::optional<StreamCounters> {
      if (!connected_.load()) return std::nullopt;
      const uint64_t n = ++readings_;
      StreamCounters c;
      c.steady_ns = static_cast<int64_t>(n) * 1'000'000'000;
      c.frames_submitted = 90 * n;
      c.server.frames_sent = 88 * n;
      c.target_fps = 90;
      return c;
    };
  }

  // connected_ and readings_ are atomic because the reporter's thread calls the source while the
  // test thread reads and changes them.
  fs::path dir_, path_;
  std::atomic<bool> connected_{true};
  std::atomic<uint64_t> readings_{0};
};

// The reporter rewrites every 1 ms while this loop reads for 1.5 s. Every read must be a whole
// document and seq must never go back. At least 100 distinct rewrites must be seen across more
// than 1000 reads.
TEST_F(StreamStatsReporterTest, TheFileIsAlwaysWholeWhileRewrittenManyTimesASecond) {
  StreamStatsReporter reporter(path_.string(), SteadyStream(), 1ms);
  reporter.Start();
  uint64_t reads = 0, last_seq = 0, distinct = 0;
  const auto end = std::chrono::steady_clock::now() + 1500ms;
  while (std::chrono::steady_clock::now() < end) {
    const std::string doc = ReadAll(path_);
    // The file may be absent only before the first write; once a document has been seen, an empty
    // read fails the checks.
    if (doc.empty() && last_seq == 0) continue;  // not written yet
    ++reads;
    ASSERT_EQ(doc.rfind("{\n  \"seq\": ", 0), 0u) << "read " << reads << ":\n" << doc;
    ASSERT_TRUE(EndsWith(doc, "  \"pacing_multiple\": 0\n}\n")) << "read " << reads << ":\n" << doc;
    ASSERT_NE(doc.find("\"frames_submitted\": 90,"), std::string::npos) << doc;
    ASSERT_NE(doc.find("\"frames_streamed\": 88,"), std::string::npos) << doc;
    ASSERT_NE(doc.find("\"process_id\": " + std::to_string(getpid()) + ","), std::string::npos) << doc;
    const uint64_t seq = SeqOf(doc);
    ASSERT_GE(seq, last_seq) << "the sequence number went back";
    if (seq > last_seq) ++distinct;
    last_seq = seq;
  }
  reporter.Stop();
  EXPECT_GT(reads, 1000u);
  EXPECT_GT(distinct, 100u) << "the file was rewritten " << distinct << " times while read";
  // No temporary file is left behind.
  size_t files = 0;
  // The file is counted after Stop, so any other regular file left in the directory makes the
  // count exceed one.
  for (const auto& entry : fs::directory_iterator(dir_)) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);
}

// After Stop the last document says "ended" but keeps the final interval's figures. No further
// readings or writes follow, so the file stays unchanged.
TEST_F(StreamStatsReporterTest, StoppingMarksTheLastRecordEndedWithAHigherSeq) {
  StreamStatsReporter reporter(path_.string(), SteadyStream(), 2ms);
  reporter.Start();
  while (readings_.load() < 5) std::this_thread::sleep_for(1ms);
  reporter.Stop();
  const uint64_t readings = readings_.load();
  const std::string ended = ReadAll(path_);
  EXPECT_NE(ended.find("\"state\": \"ended\""), std::string::npos) << ended;
  EXPECT_NE(ended.find("\"frames_streamed\": 88,"), std::string::npos) << "the last interval's figures stay";
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(readings_.load(), readings) << "no reading after Stop";
  EXPECT_EQ(ReadAll(path_), ended);

  // A second stream in the process continues the sequence.
  StreamStatsReporter next(path_.string(), SteadyStream(), 2ms);
  next.Start();
  while (readings_.load() < readings + 3) std::this_thread::sleep_for(1ms);
  next.Stop();
  EXPECT_GT(SeqOf(ReadAll(path_)), SeqOf(ended));
}

TEST_F(StreamStatsReporterTest, AFailedStartLeavesARecordThatSaysWhyWithAGrowingSeq) {
  StreamStatsReporter::WriteStartFailure(path_.string(), "the discovery port 9943 could not be bound");
  const std::string first = ReadAll(path_);
  EXPECT_NE(first.find("\"state\": \"not_started\","), std::string::npos) << first;
  EXPECT_NE(first.find("\"start_failure\": \"the discovery port 9943 could not be bound\","), std::string::npos);
  EXPECT_NE(first.find("\"process_id\": " + std::to_string(getpid()) + ","), std::string::npos) << first;
  // An empty reason is replaced with a generic message, and seq still grows across the two calls.
  StreamStatsReporter::WriteStartFailure(path_.string(), "");
  const std::string second = ReadAll(path_);
  EXPECT_GT(SeqOf(second), SeqOf(first));
  EXPECT_NE(second.find("\"start_failure\": \"the streaming service could not start\","), std::string::npos)
      << "a failure without a reason still says that it failed\n" << second;
  // An empty path must return quietly without writing anything.
  StreamStatsReporter::WriteStartFailure("", "nowhere to write");  // no folders: nothing, and no crash
}

// With the source returning no counters the reporter never creates the file.
TEST_F(StreamStatsReporterTest, NothingIsWrittenWhileNoHeadsetIsConnected) {
  connected_ = false;
  StreamStatsReporter reporter(path_.string(), SteadyStream(), 2ms);
  reporter.Start();
  std::this_thread::sleep_for(50ms);
  reporter.Stop();
  EXPECT_FALSE(fs::exists(path_));
}

}  // namespace
}  // namespace tavrel
