// The frame loop's throttled diagnostics: the window arithmetic on injected
// times, and the lines a real frame loop writes through the default logger.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "../log_capture.h"
#include "frame/end_frame_diagnostics.h"
#include "config/frame_diag_writer.h"
#include "frame/frame_association.h"
#include "frame/frame_phase_stats.h"
#include "frame/relocate_meter.h"
#include "frame_test_fixture.h"

namespace tavrel::testing {
namespace {

// Times in these tests are nanoseconds.
constexpr int64_t kMs = 1'000'000;
constexpr int64_t kSecond = 1'000'000'000;

// A fixed blit count makes blit/s in the fps line predictable.
uint64_t FixedBlits() { return 45; }

TEST(FramePhaseStats, OneWindowOfAFrameLoopAtNinetyHertz) {
  FramePhaseStats stats;
  FramePhaseStats::Lines lines;
  const int64_t start = 1000 * kSecond;
  // The first call only starts the window and reports nothing.
  ASSERT_FALSE(stats.TakeWindowIfDue(start, 90, 11'111'111, &FixedBlits, &lines));  // opens the window
  int tag = 0;
  for (int frame = 0; frame < 90; ++frame) {
    // Frames are spaced 11,111,111 ns apart, a 90 Hz loop, so 90 frames fill one second.
    const int64_t t = start + frame * 11'111'111LL;
    stats.NoteCall(FramePhase::Wait, t, t + 2 * kMs);
    stats.NoteWaitSleep(2 * kMs);
    stats.NoteCall(FramePhase::Begin, t + 3 * kMs, t + 3 * kMs + 1000);
    stats.NoteCall(FramePhase::Acquire, t + 4 * kMs, t + 4 * kMs + 2000);
    // The address of tag stands for the swapchain, which the acquires line prints as a pointer.
    stats.NoteAcquire(&tag, 1520, 1424, 80);
    stats.NoteCall(FramePhase::End, t + 8 * kMs, t + 8 * kMs + 5000);
    // Only every second frame enqueues, which gives enqueue/s=45.
    if (frame % 2 == 0) stats.NoteEnqueue();
  }
  // Half a second into the window is not due yet; exactly one second is.
  EXPECT_FALSE(stats.TakeWindowIfDue(start + kSecond / 2, 90, 11'111'111, &FixedBlits, &lines));
  ASSERT_TRUE(stats.TakeWindowIfDue(start + kSecond, 90, 11'111'111, &FixedBlits, &lines));
  EXPECT_EQ(lines.fps,
            "[ServerBuild] kest-fps-diag: WaitFrame period=11.1ms sleep=2.0ms (target_fps=90 pdp=11.1ms) Wait/s=90 "
            "Begin/s=90 End/s=90 enqueue/s=45 blit/s=45");
  // wait exit -> begin entry 1 ms, begin exit -> end entry 5 ms, end exit to
  // the next wait entry 3.106 ms, acquire 0.002 ms.
  EXPECT_EQ(lines.phase,
            "[ServerBuild] kest-phase: wait->begin=1.00ms begin->end=5.00ms end->wait=3.11ms acquire=0.002ms "
            "release=0.000ms imagewait=0.000ms overlap wait_in_open_frame=0 begin_in_open_frame=0");
  EXPECT_NE(lines.threads.find("[ServerBuild] kest-phase-thr: wait tid="), std::string::npos);
  // The thread line reports the measured period between waits and how many waits it saw.
  EXPECT_NE(lines.threads.find("period=11.11ms n=90"), std::string::npos);
  EXPECT_EQ(lines.acquires, fmt::format("[ServerBuild] kest-phase-thr: acquire by swapchain: {} 1520x1424 fmt=80 ×90",
                                        static_cast<const void*>(&tag)));
  // The next window starts empty.
  ASSERT_TRUE(stats.TakeWindowIfDue(start + 2 * kSecond, 90, 11'111'111, &FixedBlits, &lines));
  EXPECT_NE(lines.fps.find("Wait/s=0 Begin/s=0 End/s=0 enqueue/s=0"), std::string::npos);
  EXPECT_EQ(lines.acquires, "[ServerBuild] kest-phase-thr: acquire by swapchain: none");
}

TEST(FramePhaseStats, PipelinedWaitsAreCountedAsOverlap) {
  FramePhaseStats stats;
  FramePhaseStats::Lines lines;
  // This call only starts the window, at one second.
  stats.TakeWindowIfDue(kSecond, 90, 1, &FixedBlits, &lines);
  // begin N, wait N+1 (game thread runs ahead), end N; twice.
  for (int i = 0; i < 2; ++i) {
    int64_t t = kSecond + i * 20 * kMs;
    stats.NoteCall(FramePhase::Begin, t, t + 1);
    // The wait starts after begin and before end, while that frame is still open, so each of the
    // two loops adds one wait_in_open_frame.
    stats.NoteCall(FramePhase::Wait, t + 2 * kMs, t + 3 * kMs);
    stats.NoteCall(FramePhase::End, t + 4 * kMs, t + 5 * kMs);
  }
  ASSERT_TRUE(stats.TakeWindowIfDue(3 * kSecond, 90, 1, &FixedBlits, &lines));
  EXPECT_NE(lines.phase.find("wait_in_open_frame=2 begin_in_open_frame=0"), std::string::npos) << lines.phase;
}

TEST(EndFrameDiagnostics, LongGapsCountFromThePaceForASlowEncoder) {
  struct Case {
    int64_t gap, paced;
    bool long_gap;
  } cases[] = {{40 * kMs, 0, false}, {41 * kMs, 0, true},       {60 * kMs, 44 * kMs, false},
               {84 * kMs, 44 * kMs, false}, {85 * kMs, 44 * kMs, true}, {kSecond + 40 * kMs, kSecond, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(EndFrameDiagnostics::IsLongGap(c.gap, c.paced), c.long_gap) << c.gap << " at " << c.paced;
  }
}

TEST(EndFrameDiagnostics, GapCauseTable) {
  const int64_t now = 10 * kSecond;
  struct Case {
    int64_t wait_exit, begin_entry;
    double gpu_sched_ms;
    const char* cause;
  };
  const Case cases[] = {
      {now - 100 * kMs, now - 50 * kMs, 0.0, "A_WAIT_TO_BEGIN"},   // 50 ms from wait to begin
      {now - 60 * kMs, now - 55 * kMs, 0.0, "B_BEGIN_TO_END"},     // 55 ms from begin to now
      {now - 20 * kMs, now - 10 * kMs, 45.0, "C_GPU_QUEUE"},       // the copy waited 45 ms
      {now - 20 * kMs, now - 10 * kMs, 5.0, "D_UE_PACING_OR_PIPELINE_OVERLAP"},
      {now - 10 * kMs, now - 30 * kMs, 0.0, "D_UE_PACING_OR_PIPELINE_OVERLAP"},  // next wait already done
  };
  // Each case makes one span stand out: wait to begin, begin to now, or the gpu copy wait; when
  // none does, including a begin that came before the wait exit, the cause falls to D.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    EndFrameDiagnostics::GapContext context;
    context.wait_exit = c.wait_exit;
    context.begin_entry = c.begin_entry;
    context.gpu_sched_ms = c.gpu_sched_ms;
    EXPECT_STREQ(EndFrameDiagnostics::GapCause(now, context), c.cause);
  }
}

TEST(EndFrameDiagnostics, GapWarningAndSummary) {
  EndFrameDiagnostics diagnostics;
  const int64_t start = 5 * kSecond;
  // The first entry has no previous one, so it reports a gap of 0, and there is nothing to
  // summarise yet.
  EXPECT_EQ(diagnostics.NoteEndEntry(start), 0);
  EXPECT_EQ(diagnostics.TakeGapSummaryIfDue(start), "");
  // 19 gaps of 11 ms, one of 120 ms.
  int64_t t = start;
  for (int i = 0; i < 19; ++i) EXPECT_EQ(diagnostics.NoteEndEntry(t += 11 * kMs), 11 * kMs);
  EXPECT_EQ(diagnostics.NoteEndEntry(t += 120 * kMs), 120 * kMs);
  EndFrameDiagnostics::GapContext context;
  context.last_wait = t - 2 * kMs;
  context.wait_exit = t - 130 * kMs;
  context.begin_entry = t - 70 * kMs;
  const std::string warning = EndFrameDiagnostics::GapWarning(t, 120 * kMs, context);
  // Wait exit at t-130 ms and begin entry at t-70 ms make a 60 ms wait-to-begin span, so the cause
  // is A; age_wait is the 2 ms since last_wait.
  EXPECT_EQ(warning.rfind("[ServerBuild] pre-end-gap end_delta=120.0ms first=A_WAIT_TO_BEGIN age_wait=2.0ms", 0), 0u)
      << warning;
  const std::string summary = diagnostics.TakeGapSummaryIfDue(t + kSecond);
  // Average (19 × 11 + 120) / 20 = 16.45 ms; of the 20 sorted gaps, index floor(19 × 0.95) = 18 is
  // still 11 ms; the single 120 ms gap is above both 50 and 100 ms.
  EXPECT_EQ(summary,
            "[ServerBuild] video-gap-summary stage=xrEndFrame-entry avg=16.45ms p95=11.00ms max=120.00ms gaps_gt50=1 "
            "gaps_gt100=1 n=20");
  EXPECT_EQ(diagnostics.TakeGapSummaryIfDue(t + 3 * kSecond), "");  // nothing new
}

TEST(EndFrameDiagnostics, PipelineSwapchainAndEnqueueLines) {
  EndFrameDiagnostics diagnostics;
  EndFrameDiagnostics::Lines lines;
  // The first call only starts the window.
  ASSERT_FALSE(diagnostics.TakeWindowIfDue(kSecond, 2, 0, &lines));
  for (int i = 0; i < 20; ++i) {
    diagnostics.NoteBegin();
    diagnostics.NoteLocate();
    if (i % 2 == 0) diagnostics.NoteLocate();
    diagnostics.NoteEndEntry(kSecond + i);
    // Only frame 3 submits quads; the swapchain line still reports them when the window closes.
    diagnostics.NoteSubmitted(7, 8, i == 3 ? 2 : 0, i == 3 ? 9 : 0, false);
    if (i < 5) {
      diagnostics.NoteDroppedNoPose();
    } else {
      diagnostics.NoteSent(i % 2 == 0, (i - 4) * kMs / 10);  // 0.1 ms ... 1.5 ms
    }
  }
  // live=3 and mailbox_dropped_latest_wins=4 are taken from the two numbers passed here.
  ASSERT_TRUE(diagnostics.TakeWindowIfDue(2 * kSecond, 3, 4, &lines));
  EXPECT_EQ(lines.swapchains,
            "[ServerBuild] kest-swap-diag: submitted projection swapchain L=7 R=8 distinct_this_window=2 | "
            "quad_layers=2 quad_swapchain=9 (NOT streamed) | frames=20 live=3");
  // end_multiple_locate=7 counts NoteSent's first flag, set for the even frames 6 to 18;
  // snapshot_enqueue=15 counts the sent frames 5 to 19; locate_calls_total=30 is 20 plus 10 extra
  // locates.
  EXPECT_EQ(lines.pipeline,
            "[Server] frame-pipeline-v2 half=runtime begin=20 locate_calls_total=30 end=20 end_dropped_no_pose=5 "
            "end_multiple_locate=7 snapshot_enqueue=15 mailbox_dropped_latest_wins=4");
  // Sorted 0.1 ... 1.5: index floor(14 * 0.95) = 13 holds 1.4.
  EXPECT_EQ(lines.enqueue, "Tavrel: Session::EndFrame streaming enqueue avg/p95 = 0.800/1.400ms (n=15)");
  ASSERT_TRUE(diagnostics.TakeWindowIfDue(3 * kSecond, 3, 4, &lines));
  EXPECT_EQ(lines.enqueue, "");  // no hand-off in that window
  EXPECT_NE(lines.pipeline.find("begin=20 "), std::string::npos);  // totals, not windows
}

TEST(EndFrameDiagnostics, NotStreamedOnlyForAQuadThatIsNotDrawn) {
  struct Case {
    const char* name;
    uint32_t quads;
    bool drawn;
    const char* quad_part;
  } cases[] = {{"quad drawn", 1, true, "quad_layers=1 quad_swapchain=9 | "},
               {"quad not drawn", 1, false, "quad_layers=1 quad_swapchain=9 (NOT streamed) | "},
               {"no quad", 0, false, "quad_layers=0 quad_swapchain=0 | "}};
  for (const Case& c : cases) {
    EndFrameDiagnostics diagnostics;
    EndFrameDiagnostics::Lines lines;
    ASSERT_FALSE(diagnostics.TakeWindowIfDue(kSecond, 2, 0, &lines));
    // "(NOT streamed)" is expected only when quads were submitted and not drawn.
    diagnostics.NoteSubmitted(7, 8, c.quads, c.quads > 0 ? 9 : 0, c.drawn);
    ASSERT_TRUE(diagnostics.TakeWindowIfDue(2 * kSecond, 2, 0, &lines));
    EXPECT_NE(lines.swapchains.find(c.quad_part), std::string::npos) << c.name << ": " << lines.swapchains;
  }
}

TEST(RelocateMeter, CountsRelocatesAndTheirTurn) {
  RelocateMeter meter;
  // The first call only starts the window.
  EXPECT_EQ(meter.TakeLineIfDue(kSecond, false), "");
  for (int i = 0; i < 3; ++i) meter.NoteNewDisplayTime();
  meter.NoteRelocate(1.0f);
  meter.NoteRelocate(3.0f);
  // Relocate deltas of 1 and 3 degrees average 2.000 with a maximum of 3.000; mode=first follows
  // the true passed to TakeLineIfDue.
  EXPECT_EQ(meter.TakeLineIfDue(2 * kSecond, true),
            "[ServerBuild] kest-D7-relocmeter: frames=3 relocates=2 first_vs_late_delta avg=2.000 max=3.000deg "
            "mode=first");
}

LocatedViewRecord Turned(float yaw_degrees, float x, XrTime display_time) {
  LocatedViewRecord record;
  // The half angle in radians is yaw × π / 360, giving a quaternion for a pure yaw about the y
  // axis.
  const float half = yaw_degrees * 3.14159265f / 360.0f;
  record.orientation = {0, std::sin(half), 0, std::cos(half)};
  record.position = {x, 0, 0};
  record.display_time = display_time;
  record.valid = 1;
  return record;
}

TEST(FrameAssociationDiagnostics, GameThreadAgainstLastLocateAndLookupLines) {
  LogCapture capture;
  SubmissionSettings settings;
  settings.lookup = AssociationLookup::DisplayTime;
  FrameAssociation association;
  ViewRecordHistory history;
  history.Store(100, Turned(4.0f, 0.0f, 100), false);
  const LocatedViewRecord current = Turned(2.0f, 0.010f, 100), begin = Turned(0.0f, 0.0f, 100);
  // The history holds a 4 degree record at display time 100, the current record is turned 2
  // degrees and 10 mm away, and the begin snapshot is at zero.
  association.Associate(settings, current, begin, history, 100, std::nullopt, kSecond);
  association.Associate(settings, current, begin, history, 999, std::nullopt, kSecond + 10 * kMs);  // a miss
  association.Associate(settings, current, begin, history, 100, std::nullopt, 2 * kSecond);
  auto assoc = capture.Matching("kest-D4-assoc:");
  ASSERT_EQ(assoc.size(), 1u);
  // Current against begin is 2 degrees and 10 mm on each of the three calls, and the line appears
  // once, counting all three.
  EXPECT_EQ(assoc[0],
            "[ServerBuild] kest-D4-assoc: gameThread-vs-lastLocate ang_avg=2.000 max=2.000deg pos_avg=10.0 max=10.0mm "
            "n=3 streamed=LAST(late-update)");
  auto assoc2 = capture.Matching("kest-D4-assoc2:");
  ASSERT_EQ(assoc2.size(), 1u);
  // Two lookups hit the 4 degree record, 2 degrees off the current pose; the 999 lookup is the one
  // miss.
  EXPECT_EQ(assoc2[0],
            "[ServerBuild] kest-D4-assoc2: displayTime match=2 miss=1 legacy_pose_err_avg=2.000 max=2.000deg");
}

TEST(FrameAssociationDiagnostics, FifoAndLayerLines) {
  LogCapture capture;
  ViewRecordHistory history;
  // Three records at 100, 200 and 300 ms, all unturned.
  for (XrTime t = 100; t <= 300; t += 100) history.Store(t * kMs, Turned(0.0f, 0.0f, t * kMs), false);
  SubmissionSettings fifo;
  fifo.lookup = AssociationLookup::Fifo;
  FrameAssociation association;
  const LocatedViewRecord current = Turned(0.0f, 0.0f, 300 * kMs);
  // The frame ended with display time 300 ms renders the content of 100 ms.
  association.Associate(fifo, current, current, history, 300 * kMs, std::nullopt, kSecond);
  // Each end takes the oldest queued time: 300 - 100 and 400 - 200 are both 200 ms, and 300 ms is
  // left pending.
  association.Associate(fifo, current, current, history, 400 * kMs, std::nullopt, 2 * kSecond);
  auto lines = capture.Matching("kest-D7-fifo");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "[ServerBuild] kest-D7-fifo: end_minus_content avg=200.0ms max=200.0ms pending=1 (n=2)");

  SubmissionSettings layer_mode;
  layer_mode.layer_pose = true;
  SubmittedLayerPose layer;
  const float half = 0.5f * 6.0f * 3.14159265f / 180.0f;  // a 6 degree yaw
  layer.orientation = {0, std::sin(half), 0, std::cos(half)};
  FrameAssociation by_layer;
  by_layer.Associate(layer_mode, current, current, history, 300 * kMs, layer, kSecond);
  by_layer.Associate(layer_mode, current, current, history, 300 * kMs, layer, 2 * kSecond);
  auto layer_lines = capture.Matching("kest-D10-layerassoc");
  ASSERT_EQ(layer_lines.size(), 1u);
  // The layer's 6 degree yaw against the unturned record at 300 ms gives a delta of 6 degrees on
  // both calls.
  EXPECT_EQ(layer_lines[0],
            "[ServerBuild] kest-D10-layerassoc: ACTIVE — ringdt_vs_layer delta avg=6.000 max=6.000deg (n=2)");
}

// A real frame loop through the entry functions for a little over a second:
// every once-a-second line of the frame loop is written, and a frame ended
// long after the previous one is reported with its first cause.
// Bursts of lines from several threads: each one written once, each
// thread's in its order, and all of them by the time Flush returns.
TEST(FrameDiagWriter, BurstsArriveCompleteAndInOrder) {
  LogCapture capture;
  constexpr int kThreads = 3, kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        PostLogLine(DiagLevel::Info, fmt::format("writer-burst-test t{} line {}", t, i));
        // A yield every 50 lines gives the other threads a chance to interleave their posts.
        if (i % 50 == 49) std::this_thread::yield();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::vector<std::string> lines = capture.Matching("writer-burst-test ");
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  // next[t] is the line number expected next from thread t, so any loss, repeat or reordering
  // within a thread fails the check.
  int next[kThreads] = {};
  for (const std::string& line : lines) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "writer-burst-test t%d line %d", &t, &i), 2) << line;
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    EXPECT_EQ(i, next[t]) << line;
    next[t] = i + 1;
  }
}

class FrameLoopDiagnosticsTest : public FrameLoopTest {};

// KEST_FRAME_ASSOC_DIAG is read on every call: one line per located view
// pair while it starts with "1", none otherwise.
TEST_F(FrameLoopDiagnosticsTest, AssociationLinePerLocateWhileSwitchedOn) {
  CreateInstance();
  LogCapture capture;
  // The capture starts before the session is created, so the session's lines are recorded.
  ASSERT_EQ(CreateSession(), XR_SUCCESS);
  BeginSession();
  XrSpace space = MakeSpace(XR_REFERENCE_SPACE_TYPE_LOCAL);
  const char* kLine = "[ServerBuild] pose-assoc-locate xrLocateViews_frame=";
  struct Case {
    const char* value;
    size_t lines;
  } cases[] = {{nullptr, 0}, {"0", 0}, {"1", 2}, {"10", 2}};
  for (const Case& c : cases) {
    if (c.value) {
      setenv("KEST_FRAME_ASSOC_DIAG", c.value, 1);
    } else {
      unsetenv("KEST_FRAME_ASSOC_DIAG");
    }
    // Lines from earlier cases are still captured, so only the growth is compared.
    const size_t before = capture.Matching(kLine).size();
    XrTime t = WaitAndBegin();
    XrView views[2];
    Locate(t, space, views);
    Locate(t, space, views);
    std::vector<std::string> lines = capture.Matching(kLine);
    ASSERT_EQ(lines.size() - before, c.lines) << (c.value ? c.value : "unset");
    if (c.lines > 0) {
      for (const char* field : {" tracking_sequence=", " tracking_timestamp=", " tracking_receive_time=age:",
                                " pose_sequence_used_by_ue=", " pose_age_at_xrLocateViews="}) {
        EXPECT_NE(lines.back().find(field), std::string::npos) << lines.back();
      }
    }
    // The frame is ended with no layers so the next case starts with a fresh WaitAndBegin.
    XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO};
    end.displayTime = t;
    end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    ASSERT_EQ(Xr().EndFrame(session_, &end), XR_SUCCESS);
  }
  unsetenv("KEST_FRAME_ASSOC_DIAG");
}

TEST_F(FrameLoopDiagnosticsTest, ASecondOfFramesWritesTheWindowLines) {
  CreateInstance();
  LogCapture capture;
  ASSERT_EQ(CreateSession(), XR_SUCCESS);
  XrSwapchain left = MakeSwapchain(64, 48), right = MakeSwapchain(64, 48);
  BeginSession();
  XrSpace space = MakeSpace(XR_REFERENCE_SPACE_TYPE_LOCAL);
  const auto start = std::chrono::steady_clock::now();
  int frames = 0;
  // Running 1.3 seconds makes sure at least one once-a-second window closes.
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1300)) {
    XrTime t = WaitAndBegin();
    XrView views[2];
    Locate(t, space, views);
    Locate(t, space, views);  // the late re-locate of engines
    ASSERT_EQ(CycleImage(left), XR_SUCCESS);
    ASSERT_EQ(CycleImage(right), XR_SUCCESS);
    ASSERT_EQ(EndProjection(t, left, right, views), XR_SUCCESS);
    ++frames;
  }
  ASSERT_GT(frames, 10);
  for (const char* prefix :
       {"[ServerBuild] kest-fps-diag: WaitFrame period=", "[ServerBuild] kest-phase: wait->begin=",
        "[ServerBuild] kest-phase-thr: wait tid=", "[ServerBuild] kest-phase-thr: acquire by swapchain: 0x",
        "[ServerBuild] kest-swap-diag: submitted projection swapchain L=", "[Server] frame-pipeline-v2 half=runtime",
        "[ServerBuild] video-gap-summary stage=xrEndFrame-entry", "[ServerBuild] kest-D7-relocmeter: frames=",
        "[ServerBuild] kest-perf: blit gpu-sched="}) {
    EXPECT_FALSE(capture.Matching(prefix).empty()) << prefix;
  }
  // The last window is this test's own: every frame located twice.
  auto relocates = capture.Matching("kest-D7-relocmeter");
  ASSERT_FALSE(relocates.empty());
  EXPECT_EQ(relocates.back().find("relocates=0 "), std::string::npos) << relocates.back();

  // A frame ended long after the previous one: the wait returned at once,
  // the application took its time between begin and end.
  XrTime t = WaitAndBegin();
  XrView views[2];
  Locate(t, space, views);
  // Wait and begin return at once, and the 60 ms pause comes between begin and end, so the cause
  // named first is B.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  ASSERT_EQ(CycleImage(left), XR_SUCCESS);
  ASSERT_EQ(CycleImage(right), XR_SUCCESS);
  ASSERT_EQ(EndProjection(t, left, right, views), XR_SUCCESS);
  auto gaps = capture.Matching("[ServerBuild] pre-end-gap end_delta=");
  ASSERT_FALSE(gaps.empty());
  EXPECT_NE(gaps.back().find("first=B_BEGIN_TO_END"), std::string::npos) << gaps.back();
}

}  // namespace
}  // namespace tavrel::testing
