// The encoder sink pairs each access unit with its frame's metadata by token,
// whatever order the units come back in, and drops units it cannot pair.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "ffi/encoder_sink.h"
#include "ffi/pipeline_counters.h"
#include "protocol/video_fragment.h"

namespace tavsrv::ffi {
namespace {

// Copies each datagram the sender hands over into the caller's vector and reports success, so a
// test can rebuild what went on the wire; the vector must outlive the sink.
class RecordingSink final : public transport::DatagramSink {
 public:
  explicit RecordingSink(std::vector<std::vector<uint8_t>>* out) : out_(out) {}
  std::error_code send(std::span<const uint8_t> datagram) override {
    out_->emplace_back(datagram.begin(), datagram.end());
    return {};
  }

 private:
  std::vector<std::vector<uint8_t>>* out_;
};

class ManualClock final : public transport::PaceClock {
 public:
  // Each reading moves time forward by 1000 ns, so successive readings always increase and pacing
  // never waits in real time.
  int64_t now_ns() override { return now_ += 1000; }
  // The max keeps time from going back: a deadline already passed leaves now_ as it is.
  void sleep_until_ns(int64_t deadline_ns) override { now_ = std::max(now_, deadline_ns); }

 private:
  int64_t now_ = 0;
};

// One access unit as received: the header fields of its first fragment plus the payloads of all
// its fragments joined.
struct SentUnit {
  int64_t pts = 0;
  bool keyframe = false;
  alignas(8) protocol::FrameMetadata metadata;  // aligned so its fields can be read in place
  std::vector<uint8_t> bytes;
};

// Reassembles the recorded datagrams by wire frame index, in sending order.
std::vector<SentUnit> units_of(const std::vector<std::vector<uint8_t>>& datagrams) {
  std::vector<SentUnit> units;
  // Maps a wire frame index to its position in units, so later fragments join their unit while
  // units keep the order their first fragments were sent in.
  std::map<uint32_t, size_t> index_of;
  for (const auto& d : datagrams) {
    const auto view = protocol::parse_video_fragment(d);
    // Datagrams that do not parse as video fragments are skipped.
    if (!view) continue;
    // try_emplace inserts only for a frame's first fragment; later fragments find the slot already
    // there and only add payload.
    auto [it, added] = index_of.try_emplace(view->header.wire_frame_index, units.size());
    if (added) {
      units.push_back({view->header.pts, (view->header.flags & protocol::kVideoFlagKeyframe) != 0,
                       view->header.metadata, {}});
    }
    auto& bytes = units[it->second].bytes;
    // Payloads are joined in recording order, which is the order the sender emitted them.
    bytes.insert(bytes.end(), view->payload.begin(), view->payload.end());
  }
  return units;
}

// Content depends on the token: byte i is (token*31 + i) mod 256, so token 10 begins 54, 55, ... A
// unit sent with another token's bytes fails the comparison.
std::vector<uint8_t> unit_bytes(uint64_t token, size_t length) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(token * 31 + i);
  return bytes;
}

// match defaults to 1; the drop test passes 0 to build an entry whose pose did not match.
protocol::FrameMetadata meta_for(uint64_t token, uint32_t match = 1) {
  protocol::FrameMetadata m;
  m.source_frame_index = token;
  m.tracking_sequence_used_by_ue = token + 1000;
  m.render_position[0] = float(token);
  m.pose_record_match = match;
  return m;
}

TEST(EncoderSink, PairsUnitsWithTheirMetadataUnderReordering) {
  std::vector<std::vector<uint8_t>> datagrams;
  auto sender = std::make_unique<transport::VideoSender>(std::make_unique<RecordingSink>(&datagrams),
                                                         std::make_unique<ManualClock>(), 90, 0.0);
  // Shared with the sink so the test can check afterwards that every paired entry was taken out.
  auto ring = std::make_shared<MetadataRing>();
  for (uint64_t token = 10; token < 15; ++token) ring->append(int64_t(token) * 1000, token, meta_for(token));
  EncoderSink sink(std::move(sender), ring, true, [](std::string_view) {});

  // Units return in an order unlike their submission, so pairing must go by token and not by
  // position in the ring.
  const uint64_t order[] = {12, 10, 14, 11, 13};
  for (const uint64_t token : order) {
    const auto bytes = unit_bytes(token, 500 + token * 200);  // several fragments for the larger ones
    sink(bytes.data(), bytes.size(), token == 10, token * 1000 + 7, token);
  }
  const auto units = units_of(datagrams);
  // units_of keeps the order of first fragments, so units[i] belongs to order[i].
  ASSERT_EQ(units.size(), 5u);
  for (size_t i = 0; i < units.size(); ++i) {
    const uint64_t token = order[i];
    EXPECT_EQ(units[i].metadata.source_frame_index, token);
    EXPECT_EQ(units[i].metadata.tracking_sequence_used_by_ue, token + 1000);
    EXPECT_EQ(units[i].metadata.render_position[0], float(token));
    EXPECT_EQ(units[i].pts, int64_t(token * 1000 + 7));
    EXPECT_EQ(units[i].keyframe, token == 10);
    EXPECT_EQ(units[i].bytes, unit_bytes(token, 500 + token * 200));
  }
  EXPECT_EQ(ring->size(), 0u);
  EXPECT_EQ(sink.units_sent(), 5u);
}

TEST(EncoderSink, DropsUnitsWithoutMetadataOrWithAnUnmatchedPose) {
  std::vector<std::vector<uint8_t>> datagrams;
  auto sender = std::make_unique<transport::VideoSender>(std::make_unique<RecordingSink>(&datagrams),
                                                         std::make_unique<ManualClock>(), 90, 0.0);
  auto ring = std::make_shared<MetadataRing>();
  ring->append(1, 1, meta_for(1, 0));  // pose_record_match 0
  ring->append(2, 2, meta_for(2));
  EncoderSink sink(std::move(sender), ring, false, [](std::string_view) {});
  // The counter is shared by the whole process, so the test compares a difference, not an absolute
  // value.
  const uint64_t missing_before = pipeline_counters().metadata_token_missing.load();
  const auto bytes = unit_bytes(1, 100);
  // Token 99 was never appended: no entry, so the unit is dropped and counted.
  sink(bytes.data(), bytes.size(), true, 10, 99);  // unknown token
  // Token 1 has an entry, but pose_record_match is 0, so this unit is dropped and counted as well.
  sink(bytes.data(), bytes.size(), false, 11, 1);  // invalid metadata
  sink(bytes.data(), bytes.size(), false, 12, 2);
  const auto units = units_of(datagrams);
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].metadata.source_frame_index, 2u);
  EXPECT_EQ(pipeline_counters().metadata_token_missing.load() - missing_before, 2u);
  EXPECT_EQ(ring->size(), 0u) << "the invalid entry was taken out as well";
}

TEST(EncoderSink, KeepsTheRingBoundedWhenUnitsNeverComeBack) {
  auto ring = std::make_shared<MetadataRing>();
  // Of 200 entries the ring keeps only the newest kMetadataRingCapacity.
  for (uint64_t t = 0; t < 200; ++t) ring->append(0, t, meta_for(t));
  // No sender: only the ring's size is checked.
  EncoderSink sink(nullptr, ring, false, [](std::string_view) {});
  const auto bytes = unit_bytes(5, 10);
  // Taking token 150 from the full ring removes just that entry; the expected size of capacity
  // minus one shows the older tokens stay.
  sink(bytes.data(), bytes.size(), false, 0, 150);
  EXPECT_EQ(ring->size(), kMetadataRingCapacity - 1);
}

TEST(EncoderSink, ANewClientsSenderTakesOverFromItsFirstKeyframe) {
  std::vector<std::vector<uint8_t>> to_old, to_new;
  auto ring = std::make_shared<MetadataRing>();
  for (uint64_t token = 0; token < 6; ++token) ring->append(int64_t(token), token, meta_for(token));
  // The slot is shared with the sink; whoever fills it does so under its mutex, and the sink takes
  // its content.
  auto slot = std::make_shared<EncoderSink::SenderSlot>();
  EncoderSink sink(std::make_unique<transport::VideoSender>(std::make_unique<RecordingSink>(&to_old),
                                                            std::make_unique<ManualClock>(), 90, 0.0),
                   ring, false, [](std::string_view) {}, slot);
  const auto bytes = unit_bytes(0, 100);
  // A keyframe and a delta unit before the switch both go to the old client.
  sink(bytes.data(), bytes.size(), true, 0, 0);
  sink(bytes.data(), bytes.size(), false, 1, 1);
  {
    std::lock_guard lock(slot->mutex);  // the connection thread installs a sender for a new address
    slot->content = std::make_unique<transport::VideoSender>(std::make_unique<RecordingSink>(&to_new),
                                                             std::make_unique<ManualClock>(), 90, 0.0);
  }
  sink(bytes.data(), bytes.size(), false, 2, 2);  // still encoded against the old picture: nobody gets it
  sink(bytes.data(), bytes.size(), false, 3, 3);
  // The first keyframe after the slot was filled moves the sink to the new sender, which then also
  // gets the delta unit after it.
  sink(bytes.data(), bytes.size(), true, 4, 4);
  sink(bytes.data(), bytes.size(), false, 5, 5);
  const auto old_units = units_of(to_old), new_units = units_of(to_new);
  ASSERT_EQ(old_units.size(), 2u) << "the old client gets nothing after the new one arrived";
  ASSERT_EQ(new_units.size(), 2u);
  EXPECT_TRUE(new_units[0].keyframe);
  EXPECT_EQ(new_units[0].metadata.source_frame_index, 4u);
  EXPECT_EQ(new_units[1].metadata.source_frame_index, 5u);
  std::lock_guard lock(slot->mutex);
  EXPECT_EQ(slot->content, nullptr) << "the sink took the sender";
}

}  // namespace
}  // namespace tavsrv::ffi
