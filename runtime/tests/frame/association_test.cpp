/*
 * Tests how a submitted frame gets its tracked pose: settings parsed through a name lookup, the
 * display-time-keyed history of located view records, the association modes that pick a record
 * from that history, and the gate that holds streaming until the submitted field of view matches
 * the client's. Record derives every field from one sequence number and one x, so a test can tell
 * which record was chosen by either value. Associate and Store keep state between calls, so the
 * mode table rebuilds both the association and the history for every case.
 */
#include <gtest/gtest.h>

#include <map>

#include "frame/frame_association.h"
#include "frame/stream_gate.h"
#include "frame/submission_settings.h"
#include "frame/view_record_history.h"

namespace tavrel {
namespace {

// Each field comes from the sequence: Record(2, 200, 2.0f) has frame_id 102, tracking_timestamp 20
// and locate_time 2000, with x as the only position component that varies.
LocatedViewRecord Record(uint64_t sequence, XrTime display_time, float x) {
  LocatedViewRecord record;
  record.frame_id = 100 + sequence;
  record.tracking_sequence = sequence;
  record.tracking_timestamp = static_cast<int64_t>(sequence) * 10;
  record.locate_time = static_cast<int64_t>(sequence) * 1000;
  record.display_time = display_time;
  record.position = {x, 1.6f, 0.0f};
  record.left_tangents = {1.0f, 1.0f, 1.0f, 1.0f};
  record.right_tangents = {1.0f, 1.0f, 1.0f, 1.0f};
  record.valid = 1;
  return record;
}

// The lambda holds its own copy of the map and answers std::nullopt for any name it lacks, which
// is how a test models an unset variable.
SubmissionSettings Parse(std::map<std::string, std::string> values) {
  return ParseSubmissionSettings([values](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  });
}

TEST(SubmissionSettings, AssociationModes) {
  struct Case {
    const char* value;
    bool snapshot;
    AssociationLookup lookup;
    bool layer;
  };
  // "d" behaves like "display" and "last" like "layer"; "first" is the only value that turns on
  // the begin snapshot and adds the fifo lookup; an unknown value selects nothing.
  const Case cases[] = {
      {"display", false, AssociationLookup::DisplayTime, false}, {"d", false, AssociationLookup::DisplayTime, false},
      {"fifo", false, AssociationLookup::Fifo, false},           {"first", true, AssociationLookup::Fifo, false},
      {"layer", false, AssociationLookup::None, true},           {"last", false, AssociationLookup::None, true},
      {"other", false, AssociationLookup::None, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    SubmissionSettings s = Parse({{"KEST_ASSOC_POSE", c.value}});
    EXPECT_EQ(s.use_begin_snapshot, c.snapshot);
    EXPECT_EQ(s.lookup, c.lookup);
    EXPECT_EQ(s.layer_pose, c.layer);
  }
  // With no variables at all, gating on the submitted fov is on and no lookup is chosen.
  SubmissionSettings defaults = Parse({});
  EXPECT_TRUE(defaults.fov_gate_submitted);
  EXPECT_EQ(defaults.lookup, AssociationLookup::None);
  // The four switches are parsed together but checked one by one: a lag of 8 is rejected and stays
  // 0, while "4" and "1" turn the overfill and depth switches on.
  SubmissionSettings other = Parse({{"KEST_FOVGATE_SUBMITTED", "0"}, {"KEST_ASSOC_LAG", "8"},
                                    {"KEST_DYN_OVERFILL_MS", "4"}, {"KEST_STREAM_DEPTH", "1"}});
  EXPECT_FALSE(other.fov_gate_submitted);
  EXPECT_EQ(other.association_lag, 0);  // out of range
  EXPECT_TRUE(other.dynamic_overfill);
  EXPECT_TRUE(other.stream_depth);
}

TEST(ViewRecordHistory, KeepsEightDisplayTimesAndSixQueued) {
  ViewRecordHistory history;
  // Nine stores at 100 to 900: eight display times are kept (200 to 900), so 100 is evicted; the
  // queue keeps the newest six (400 to 900), so its oldest is 400.
  for (XrTime t = 1; t <= 9; ++t) history.Store(t * 100, Record(t, t * 100, 0), false);
  EXPECT_EQ(history.Find(100), nullptr);  // the first of nine is gone
  ASSERT_NE(history.Find(200), nullptr);
  EXPECT_EQ(history.QueueSize(), 6u);
  EXPECT_EQ(history.PopOldestDisplayTime(), 400);
}

TEST(ViewRecordHistory, ARelocateReplacesOrKeepsTheFirst) {
  ViewRecordHistory last, first;
  for (ViewRecordHistory* h : {&last, &first}) h->Store(500, Record(1, 500, 0.0f), false);
  // A second store at the same time reports relocated either way; the last argument decides what
  // stays: false takes the later record (sequence 2), true keeps the first (sequence 1).
  EXPECT_TRUE(last.Store(500, Record(2, 500, 1.0f), false).relocated);
  EXPECT_TRUE(first.Store(500, Record(2, 500, 1.0f), true).relocated);
  EXPECT_EQ(last.Find(500)->tracking_sequence, 2u);
  EXPECT_EQ(first.Find(500)->tracking_sequence, 1u);
  EXPECT_EQ(last.QueueSize(), 1u);  // one slot, one queue entry for the time
}

class AssociationModes : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three frames located at display times 100, 200, 300; the current
    // frame (ended with display time 200) located last with sequence 3.
    for (uint64_t s = 1; s <= 3; ++s) history_.Store(s * 100, Record(s, s * 100, static_cast<float>(s)), false);
    // frame_id 42 differs from every id Record derives (101 to 103), so source_frame_index shows
    // it came from the current frame.
    current_ = Record(3, 300, 3.0f);
    current_.frame_id = 42;
    // Sequence 9 and x 9 match no history entry, so any use of the begin snapshot can be
    // recognised.
    begin_ = Record(9, 300, 9.0f);
  }
  // The default display time 200 is the middle history entry, so a display-time lookup hits
  // sequence 2.
  StreamMetadata Run(const SubmissionSettings& settings, XrTime display_time = 200,
                     std::optional<SubmittedLayerPose> layer = std::nullopt) {
    return association_.Associate(settings, current_, begin_, history_, display_time, layer);
  }
  ViewRecordHistory history_;
  LocatedViewRecord current_, begin_;
  FrameAssociation association_;
};

TEST_F(AssociationModes, TableOfModes) {
  SubmittedLayerPose layer;
  // x 7 matches no record, so layer mode shows itself in position while the sequence stays the
  // current record's 3.
  layer.position = {7.0f, 1.0f, 0.0f};
  layer.left = {-0.5f, 0.5f, 0.5f, -0.5f};
  layer.right = layer.left;
  struct Case {
    const char* mode;
    uint64_t expected_sequence;
    float expected_x;
  };
  const Case cases[] = {
      {"unset", 3, 3.0f},    // the last pose located
      {"display", 2, 2.0f},  // the record of the frame's display time
      {"fifo", 1, 1.0f},     // the oldest unconsumed display time
      {"first", 1, 1.0f},    // the begin snapshot, then the fifo lookup overrides it
      {"layer", 3, 7.0f},    // the pose the layer declares
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    SetUp();
    // A fresh association and history per case keep one mode's consumed state, such as fifo taking
    // display time 100, out of the next case.
    association_ = FrameAssociation();
    history_ = ViewRecordHistory();
    for (uint64_t s = 1; s <= 3; ++s) history_.Store(s * 100, Record(s, s * 100, static_cast<float>(s)), false);
    SubmissionSettings settings = std::string(c.mode) == "unset" ? Parse({}) : Parse({{"KEST_ASSOC_POSE", c.mode}});
    StreamMetadata m = Run(settings, 200, layer);
    EXPECT_EQ(m.source_frame_index, 42u);  // always the frame's own id
    EXPECT_EQ(m.tracking_sequence_used_by_ue, c.expected_sequence);
    EXPECT_FLOAT_EQ(m.position[0], c.expected_x);
    EXPECT_EQ(m.pose_valid, 1);
  }
}

TEST_F(AssociationModes, FirstUsesTheBeginSnapshotWhenTheLookupMisses) {
  // With nothing stored, the fifo lookup that "first" adds misses, so the begin snapshot stays and
  // one miss is counted.
  history_ = ViewRecordHistory();  // nothing to look up
  StreamMetadata m = Run(Parse({{"KEST_ASSOC_POSE", "first"}}));
  EXPECT_EQ(m.tracking_sequence_used_by_ue, 9u);
  EXPECT_FLOAT_EQ(m.position[0], 9.0f);
  EXPECT_EQ(association_.LookupMisses(), 1u);
}

TEST_F(AssociationModes, DisplayLookupFallsBackToTheLastLocated) {
  // Display time 999 matches no stored time, so the current record (sequence 3) is streamed and
  // the miss is counted.
  StreamMetadata m = Run(Parse({{"KEST_ASSOC_POSE", "display"}}), 999);
  EXPECT_EQ(m.tracking_sequence_used_by_ue, 3u);
  EXPECT_EQ(association_.LookupMisses(), 1u);
}

TEST_F(AssociationModes, LagStreamsTheMetadataOfEarlierFrames) {
  SubmissionSettings settings = Parse({{"KEST_ASSOC_LAG", "2"}});
  std::vector<StreamMetadata> out;
  for (uint64_t s = 1; s <= 4; ++s) {
    current_ = Record(s, s * 100, static_cast<float>(s));
    current_.frame_id = 1000 + s;
    out.push_back(Run(settings));
  }
  // Calls 3 and 4 stream the sequences of calls 1 and 2.
  EXPECT_EQ(out[0].tracking_sequence_used_by_ue, 1u);  // fewer than 3 held yet
  EXPECT_EQ(out[1].tracking_sequence_used_by_ue, 2u);
  EXPECT_EQ(out[2].tracking_sequence_used_by_ue, 1u);  // two frames back
  EXPECT_EQ(out[3].tracking_sequence_used_by_ue, 2u);
  // The frame index is still the current frame's own, even though its tracking came from two
  // frames back.
  EXPECT_EQ(out[3].source_frame_index, 1004u);
}

TEST(StreamGate, Decisions) {
  const XrFovf fov{-0.8f, 0.8f, 0.8f, -0.8f};
  StreamGate gate;
  // An unknown client fov holds the frame and counts it as skipped, but not as a mismatch.
  EXPECT_FALSE(gate.Evaluate(false, true, fov));  // client fov unknown: hold
  EXPECT_EQ(gate.MismatchCount(), 0u);
  EXPECT_FALSE(gate.Evaluate(true, false, fov));  // known but not matching
  EXPECT_EQ(gate.MismatchCount(), 1u);
  EXPECT_EQ(gate.MismatchWarnings(), 1u);
  EXPECT_TRUE(gate.Evaluate(true, true, fov));
  // Both held frames count as skipped, including the one held before the client fov was known.
  EXPECT_EQ(gate.SkippedFrames(), 2u);
  EXPECT_TRUE(gate.OpenLogged());
  EXPECT_FALSE(gate.Evaluate(true, false, fov));  // evaluated anew every frame
}

}  // namespace
}  // namespace tavrel
