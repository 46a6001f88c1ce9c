// Video and depth fragmentation, pacing and the ENOBUFS rule, with a
// recording sink and a manual clock; plus one real send over loopback.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <vector>

#include "protocol/depth_fragment.h"
#include "protocol/video_fragment.h"
#include "transport/depth_sender.h"
#include "transport/video_sender.h"

using namespace tavsrv;
using namespace tavsrv::transport;

namespace {

// Drives VideoSender and DepthSender through a RecordingSink, which copies each delivered datagram
// and can fail chosen send attempts, and a ManualClock, which jumps time forward instead of
// sleeping. Harness wires both to one shared now value, so each send time recorded by the sink
// reflects every earlier pacing sleep. Tests decode the recorded datagrams with header_of or the
// protocol parsers, rejoin the payloads and compare them with the pattern bytes that were sent.
// The last test drops the fakes and sends over a real loopback UDP socket.
struct Recorded {
  std::vector<std::vector<uint8_t>> datagrams;
  int attempts = 0;
  int yields = 0;
  std::vector<int64_t> send_times;
};

// Fails attempt k (0-based, counting every send call) with the errno the script gives.
class RecordingSink final : public DatagramSink {
 public:
  RecordingSink(Recorded& out, std::function<int(int)> script, const int64_t* clock_now = nullptr)
      : out_(out), script_(std::move(script)), clock_now_(clock_now) {}
  std::error_code send(std::span<const uint8_t> datagram) override {
    // The script sees the attempt number before the increment, so the first call gets 0. Failed
    // calls are counted too, which lets a script fail an exact run of retries.
    const int error = script_ ? script_(out_.attempts) : 0;
    ++out_.attempts;
    if (error != 0) return {error, std::system_category()};
    // Only successful sends are stored, and the bytes are copied so the record stays valid after
    // send returns.
    out_.datagrams.emplace_back(datagram.begin(), datagram.end());
    // Times are recorded only when a clock pointer was given; the DepthSender test passes none and
    // leaves send_times empty.
    if (clock_now_) out_.send_times.push_back(*clock_now_);
    return {};
  }
  // Counting yields lets the ENOBUFS tests check how many retries the sender made.
  void yield() override { ++out_.yields; }

 private:
  Recorded& out_;
  std::function<int(int)> script_;
  const int64_t* clock_now_;
};

class ManualClock final : public PaceClock {
 public:
  explicit ManualClock(int64_t& now, std::vector<int64_t>& sleeps) : now_(now), sleeps_(sleeps) {}
  int64_t now_ns() override { return now_; }
  // There is no real wait: the shared time jumps straight to the deadline and the deadline is
  // logged, so tests can compare sleeps with exact nanosecond values.
  void sleep_until_ns(int64_t deadline) override {
    sleeps_.push_back(deadline);
    now_ = deadline;
  }

 private:
  int64_t& now_;
  std::vector<int64_t>& sleeps_;
};

struct Harness {
  Recorded recorded;
  // Every pacing expectation is written relative to this starting value, which the tests read as
  // base.
  int64_t now = 1'000'000'000;
  std::vector<int64_t> sleeps;
  std::unique_ptr<VideoSender> sender;

  // Defaults are 90 fps and a pace fraction of 0.5, and an empty script makes every send succeed.
  // The sink and the clock both hold references into this Harness, which owns the sender, so the
  // references outlive it.
  explicit Harness(uint32_t fps = 90, double fraction = 0.5, std::function<int(int)> script = {}) {
    sender = std::make_unique<VideoSender>(std::make_unique<RecordingSink>(recorded, script, &now),
                                           std::make_unique<ManualClock>(now, sleeps), fps, fraction);
  }
};

protocol::VideoFragmentHeader header_of(const std::vector<uint8_t>& datagram) {
  protocol::VideoFragmentHeader h;
  // memcpy is used instead of a cast, so the header can be read from any buffer alignment; the
  // datagram must be at least one header long.
  std::memcpy(&h, datagram.data(), sizeof(h));
  return h;
}

std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  // Each byte is i * 7 + 3 truncated to eight bits, so neighbouring bytes differ and a misplaced
  // or dropped fragment shows up when the payloads are rejoined.
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

// Sets a few nonzero fields so the tests can see that the metadata is copied into every fragment
// header.
protocol::FrameMetadata metadata(uint64_t index) {
  protocol::FrameMetadata m;
  m.source_frame_index = index;
  m.pose_record_match = 1;
  m.render_position[1] = 1.6f;
  m.jitter[0] = 0.25f;
  return m;
}

}  // namespace

TEST(VideoSender, FragmentLayoutForUnitSizes) {
  struct Case {
    size_t length;
    std::vector<uint16_t> payloads;
  } cases[] = {{1200, {1200}}, {1201, {1200, 1}}, {0, {0}}, {2400, {1200, 1200}}, {3601, {1200, 1200, 1200, 1}}};
  for (const auto& c : cases) {
    Harness h;
    const auto unit = pattern(c.length);
    const auto result = h.sender->send_access_unit(unit.data(), unit.size(), true, 5555, metadata(9));
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(h.recorded.datagrams.size(), c.payloads.size()) << c.length;
    std::vector<uint8_t> joined;
    uint64_t total = 0;
    for (size_t i = 0; i < c.payloads.size(); ++i) {
      const auto& d = h.recorded.datagrams[i];
      const auto head = header_of(d);
      EXPECT_EQ(head.magic, protocol::kMagic);
      EXPECT_EQ(head.fragment_index, i);
      EXPECT_EQ(head.fragment_count, c.payloads.size());
      EXPECT_EQ(head.payload_length, c.payloads[i]);
      // Every datagram is a 152-byte header followed by its payload, so 1201 bytes give datagrams
      // of 1352 and 153 bytes.
      EXPECT_EQ(d.size(), 152u + c.payloads[i]);
      const bool last = i + 1 == c.payloads.size();
      // Bit 0 marks a keyframe on every fragment and bit 1 marks only the last fragment, as the
      // next test confirms with a non-keyframe.
      EXPECT_EQ(head.flags, (last ? 0x03 : 0x01)) << "length " << c.length << " fragment " << i;
      EXPECT_EQ(head.kind, 1);
      EXPECT_EQ(head.pts, 5555);
      EXPECT_EQ(head.version, 4);
      EXPECT_EQ(head.header_length, 152);
      EXPECT_EQ(head.pose_record_match, 1u);
      EXPECT_EQ(head.metadata.source_frame_index, 9u);
      EXPECT_EQ(head.metadata.jitter[0], 0.25f);
      EXPECT_TRUE(protocol::parse_video_fragment(d).has_value());
      joined.insert(joined.end(), d.begin() + 152, d.end());
      total += d.size();
    }
    EXPECT_EQ(joined, unit);
    // bytes_sent counts whole datagrams, headers included.
    EXPECT_EQ(result->bytes_sent, total);
  }
}

TEST(VideoSender, NonKeyframeSetsOnlyTheLastBit) {
  Harness h;
  const auto unit = pattern(1201);
  ASSERT_TRUE(h.sender->send_access_unit(unit.data(), unit.size(), false, 0, metadata(1)).ok());
  EXPECT_EQ(header_of(h.recorded.datagrams[0]).flags, 0);
  EXPECT_EQ(header_of(h.recorded.datagrams[1]).flags, 2);
}

TEST(VideoSender, WireIndexCountsUnits) {
  Harness h;
  const auto unit = pattern(100);
  for (uint32_t i = 0; i < 3; ++i) {
    const auto result = h.sender->send_access_unit(unit.data(), unit.size(), false, 0, metadata(i));
    ASSERT_TRUE(result.ok());
    // The wire index starts at 0 and grows by one per unit, separately from the source_frame_index
    // in the metadata.
    EXPECT_EQ(result->wire_frame_index, i);
    EXPECT_EQ(header_of(h.recorded.datagrams.back()).wire_frame_index, i);
  }
}

TEST(VideoSender, PaceWindowAndSpacingAt90Fps) {
  // The window is a frame period times the fraction: 1e9 / 90 * 0.5 is 5 555 555.5 ns, truncated
  // to 5 555 555. Zero fps gives 0.
  EXPECT_EQ(pace_window_ns(90, 0.5), 5'555'555);
  EXPECT_EQ(pace_window_ns(0, 0.5), 0);
  Harness h(90, 0.5);
  const int64_t base = h.now;
  const auto unit = pattern(40 * 1200);
  ASSERT_TRUE(h.sender->send_access_unit(unit.data(), unit.size(), true, 0, metadata(1)).ok());
  ASSERT_EQ(h.recorded.datagrams.size(), 40u);
  // The deadline for fragment i is base + i * spacing. The manual clock moves only on sleeps, so
  // after sleeping to base + 2 * spacing, fragment 3 is 138 888 ns ahead and goes at once, while
  // fragment 4 is 277 776 ns ahead and sleeps.
  const int64_t spacing = 5'555'555 / 40;
  ASSERT_EQ(spacing, 138'888);
  // Fragment 1 is less than 200 us ahead and goes at once; fragment 2 waits
  // for base + 277 776 ns; afterwards every second deadline is far enough ahead.
  EXPECT_EQ(h.recorded.send_times[0], base);
  EXPECT_EQ(h.recorded.send_times[1], base);
  EXPECT_EQ(h.recorded.send_times[2], base + 2 * spacing);
  std::vector<int64_t> expected;
  // Sleeps fall on the even fragments 2 to 38, nineteen in all.
  for (int i = 2; i < 40; i += 2) expected.push_back(base + i * spacing);
  EXPECT_EQ(h.sleeps, expected);
}

TEST(VideoSender, PacingStartsAtTwentyFourFragments) {
  for (size_t fragments : {23u, 24u}) {
    Harness h(90, 0.5);
    const auto unit = pattern(fragments * 1200);
    ASSERT_TRUE(h.sender->send_access_unit(unit.data(), unit.size(), false, 0, metadata(1)).ok());
    // 23 fragments go out back to back, while 24 trigger at least one sleep. A fraction of 0 turns
    // pacing off even for 100 fragments.
    EXPECT_EQ(h.sleeps.empty(), fragments == 23) << fragments;
  }
  Harness off(90, 0.0);
  const auto unit = pattern(100 * 1200);
  ASSERT_TRUE(off.sender->send_access_unit(unit.data(), unit.size(), false, 0, metadata(1)).ok());
  EXPECT_TRUE(off.sleeps.empty());
}

TEST(VideoSender, PaceFractionFromEnvironment) {
  struct Case {
    const char* text;
    double fraction;
  } cases[] = {{"1.5", 0.5}, {"-0.1", 0.5}, {"abc", 0.5}, {"0", 0.0}, {"0.9", 0.9}, {" 0.9", 0.5}, {"1", 1.0}};
  for (const auto& c : cases) {
    // setenv overwrites the value on each pass, and the variable is removed at the end so later
    // tests see the default.
    setenv("KEST_PACE_FRACTION", c.text, 1);
    EXPECT_DOUBLE_EQ(pace_fraction_from_env(), c.fraction) << c.text;
  }
  unsetenv("KEST_PACE_FRACTION");
  EXPECT_DOUBLE_EQ(pace_fraction_from_env(), 0.5);
}

TEST(VideoSender, NoBufferSpaceClearingOnTheLastRetryDelivers) {
  // Attempts 0..64 fail for the first fragment: 1 try + 63 retries fail, the 64th retry succeeds.
  Harness h(90, 0.5, [](int attempt) { return attempt < 64 ? ENOBUFS : 0; });
  const auto unit = pattern(1201);
  testing::internal::CaptureStderr();
  const auto result = h.sender->send_access_unit(unit.data(), unit.size(), false, 0, metadata(1));
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(h.recorded.datagrams.size(), 2u);
  // There is one yield per retry. After 64 retries the first fragment goes out on attempt 64 and
  // the second on attempt 65, so two datagrams arrive and no warning is printed.
  EXPECT_EQ(h.recorded.yields, 64);
  EXPECT_EQ(err.find("ENOBUFS"), std::string::npos);
}

TEST(VideoSender, PersistentNoBufferSpaceDropsTheFragmentAndGoesOn) {
  // Attempts 0 to 64 all fail, so the first fragment uses its try and all 64 retries and is
  // dropped. The second fragment succeeds on attempt 65.
  Harness h(90, 0.5, [](int attempt) { return attempt < 65 ? ENOBUFS : 0; });
  const auto unit = pattern(2400);
  testing::internal::CaptureStderr();
  const auto result = h.sender->send_access_unit(unit.data(), unit.size(), false, 0, metadata(1));
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result.ok());
  ASSERT_EQ(h.recorded.datagrams.size(), 1u);
  EXPECT_EQ(header_of(h.recorded.datagrams[0]).fragment_index, 1);
  EXPECT_EQ(result->bytes_sent, 2u * 1352u);  // the given-up fragment counts as handed over
  // The warning gives the fragment as index/count.
  EXPECT_NE(err.find("[Server] video: ENOBUFS persisted, dropping fragment 0/2"), std::string::npos);
}

TEST(VideoSender, OtherErrorEndsTheUnitAndTheNextUnitGetsTheNextIndex) {
  Harness h(90, 0.5, [](int attempt) { return attempt == 3 ? ECONNREFUSED : 0; });
  const auto unit = pattern(10 * 1200);
  const auto failed = h.sender->send_access_unit(unit.data(), unit.size(), false, 0, metadata(1));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().value(), ECONNREFUSED);
  // Fragments 0 to 2 went out on attempts 0 to 2. The error on attempt 3 ends the unit with no
  // retry, unlike ENOBUFS.
  EXPECT_EQ(h.recorded.datagrams.size(), 3u);
  const auto next = h.sender->send_access_unit(unit.data(), 10, false, 0, metadata(2));
  ASSERT_TRUE(next.ok());
  // The failed unit still used wire index 0, so the next unit gets 1.
  EXPECT_EQ(next->wire_frame_index, 1u);
}

TEST(VideoSender, UnitTooLargeForSixteenBitCountIsRefused) {
  Harness h;
  std::vector<uint8_t> unit(protocol::kMaxUnitBytes + 1, 0);
  // A unit of kMaxUnitBytes + 1 is refused with EMSGSIZE before any send.
  const auto result = h.sender->send_access_unit(unit.data(), unit.size(), false, 0, metadata(1));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().value(), EMSGSIZE);
  EXPECT_TRUE(h.recorded.datagrams.empty());
  // Even the refused unit uses up index 0.
  EXPECT_EQ(h.sender->next_frame_index(), 1u);
}

TEST(DepthFragments, LayoutAndReassembly) {
  const auto image = pattern(2 * 64 * 20);  // 2560 bytes: 1200 + 1200 + 160
  // The arguments are depth frame index 7, the source frame index, pts -42, width 64 and height
  // 20. Depth headers are 48 bytes and carry at most 1200 payload bytes, like video.
  const auto datagrams = fragment_depth(7, 1234567890123ull, -42, 64, 20, image.data(), image.size());
  ASSERT_EQ(datagrams.size(), 3u);
  std::vector<uint8_t> joined;
  for (size_t i = 0; i < datagrams.size(); ++i) {
    const auto view = protocol::parse_depth_fragment(datagrams[i]);
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->header.depth_frame_index, 7u);
    EXPECT_EQ(view->header.fragment_index, i);
    EXPECT_EQ(view->header.fragment_count, 3);
    // Unlike video, the last fragment is marked by its own field rather than a flag bit.
    EXPECT_EQ(view->header.last, i == 2 ? 1 : 0);
    EXPECT_EQ(view->header.kind, 4);
    EXPECT_EQ(view->header.pts, -42);
    EXPECT_EQ(view->header.source_frame_index, 1234567890123ull);
    EXPECT_EQ(view->header.width, 64);
    EXPECT_EQ(view->header.height, 20);
    EXPECT_EQ(view->header.reserved, 0u);
    joined.insert(joined.end(), view->payload.begin(), view->payload.end());
  }
  EXPECT_EQ(joined, image);
  EXPECT_EQ(datagrams[2].size(), 48u + 160u);
}

TEST(DepthSender, CountsFramesAndSkipsGivenUpFragmentsSilently) {
  Recorded recorded;
  // This is the same failing script as the video test: the first fragment of the first frame is
  // given up after 65 attempts.
  DepthSender sender(std::make_unique<RecordingSink>(recorded, [](int attempt) { return attempt < 65 ? ENOBUFS : 0; }));
  const auto image = pattern(1300);
  testing::internal::CaptureStderr();
  const auto first = sender.send_depth(5, 6, 10, 65, image.data(), image.size());
  // Depth gives up a fragment without writing anything to stderr.
  EXPECT_TRUE(testing::internal::GetCapturedStderr().empty());
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->depth_frame_index, 0u);
  // 1300 bytes split into 1200 + 100, and the dropped first fragment still counts toward
  // bytes_sent.
  EXPECT_EQ(first->bytes_sent, 48u + 1200u + 48u + 100u);
  EXPECT_EQ(recorded.datagrams.size(), 1u);
  const auto second = sender.send_depth(6, 7, 10, 65, image.data(), image.size());
  ASSERT_TRUE(second.ok());
  // The depth frame index advances once per call, even when a fragment was dropped.
  EXPECT_EQ(second->depth_frame_index, 1u);
}

TEST(VideoSender, SendsRealDatagramsOverLoopback) {
  // Port 0 lets the system pick a free port, which is read back through local_address. The 2 s
  // receive timeout keeps a lost datagram from hanging the test.
  auto receiver = net::UdpSocket::bind(net::SocketAddress(net::IpAddress::v4_loopback(), 0), false);
  ASSERT_TRUE(receiver.ok());
  ASSERT_TRUE(receiver->set_recv_timeout(std::chrono::milliseconds(2000)).ok());
  const auto destination = receiver->local_address();
  ASSERT_TRUE(destination.ok());
  auto sender = VideoSender::create(*destination, 90);
  ASSERT_TRUE(sender.ok());
  const auto unit = pattern(3000);
  ASSERT_TRUE((*sender)->send_access_unit(unit.data(), unit.size(), true, 1, metadata(3)).ok());
  std::vector<uint8_t> joined;
  // 2048 bytes is more than the largest datagram, which is 152 + 1200 bytes.
  std::vector<uint8_t> buffer(2048);
  // 3000 bytes make three fragments of 1200, 1200 and 600 bytes.
  for (int i = 0; i < 3; ++i) {
    auto got = receiver->recv_from(buffer);
    ASSERT_TRUE(got.ok());
    const auto view = protocol::parse_video_fragment(std::span(buffer.data(), got->length));
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->header.fragment_index, i);  // loopback keeps the order
    joined.insert(joined.end(), view->payload.begin(), view->payload.end());
  }
  EXPECT_EQ(joined, unit);
}
