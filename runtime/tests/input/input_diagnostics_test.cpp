// The input state's throttled diagnostics lines: their texts, their
// once-a-second and once-every-5-s throttles on an injected clock, the
// controller wire lines with the low-power warning, and the way they reach
// runtime.log through the background writer.
#include <gtest/gtest.h>

#include <tav/tav_server.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "config/diag_log.h"
#include "config/frame_diag_writer.h"
#include "input/controller_wire_log.h"
#include "input/input_manager.h"
#include "input/tracking_receiver.h"
#include "input_test_fixture.h"
#include "settings/input_mode.h"

namespace tavrel::testing {
namespace {

// Test times are written in milliseconds and multiplied by this to reach the nanosecond clock the
// manager reads; for example, 1000 ms becomes 1'000'000'000 ns.
constexpr int64_t kMs = 1'000'000;

struct Line {
  std::string tag;
  std::string text;
  // The defaulted equality lets EXPECT_EQ compare whole vectors of captured lines.
  bool operator==(const Line&) const = default;
};

// Gives gtest a readable "tag | text" form when it prints a failing comparison.
std::ostream& operator<<(std::ostream& out, const Line& line) { return out << line.tag << " | " << line.text; }

// Collects the lines a sink receives; Take returns and forgets them.
class CapturedLines {
 public:
  // The returned sink keeps a pointer to this object, so this object must outlive any manager or
  // log that holds the sink.
  DiagSink Sink() {
    return [this](const char* tag, std::string text) { lines_.push_back({tag, std::move(text)}); };
  }
  // Swapping in an empty vector means each Take sees only the lines written since the previous
  // Take.
  std::vector<Line> Take() { return std::exchange(lines_, {}); }
  std::vector<Line> TakeTagged(const std::string& tag) {
    std::vector<Line> tagged;
    // Lines with other tags are dropped here too, not kept for a later call, because Take has
    // already emptied the store.
    for (Line& line : Take()) {
      if (line.tag == tag) tagged.push_back(std::move(line));
    }
    return tagged;
  }

 private:
  std::vector<Line> lines_;
};

std::vector<std::string> RuntimeLogLinesWith(const std::string& text) {
  // The background writer is flushed first, so lines queued by this thread are on disk before the
  // file is read.
  FlushFrameDiagnostics();
  std::ifstream file(kest::DiagLogPath());
  std::vector<std::string> lines;
  // Every matching line in the whole file is returned, including lines from earlier tests in the
  // same process.
  for (std::string line; std::getline(file, line);) {
    if (line.find(text) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// A receiver that only has the newest sample, not a predicted one.
class LatestOnlyTracking : public ScriptedTracking {
 public:
  // Only the predicted fetch fails, so the manager falls back to the newest sample; the 1900 ms
  // step reports "sample=latest".
  bool GetPredictedPose(TrackingSample*) override { return false; }
};

// A receiver that reports receiving but yields no sample.
class EmptyTracking : public ScriptedTracking {
 public:
  bool GetPredictedPose(TrackingSample*) override { return false; }
  // Both fetches fail, which the 3100 ms step reports as "sample=none".
  bool GetLatestPose(TrackingSample*) override { return false; }
};

class InputDiagnosticsTest : public ::testing::Test {
 protected:
  // INPUT_MODE is process-wide and another test may change it, so each test starts in mode 0.
  void SetUp() override { tavsrv::settings::INPUT_MODE.store(0); }
  std::unique_ptr<InputManager> MakeInput(std::optional<double> fixed_horizon_ms = std::nullopt) {
    InputManager::Settings settings;
    // Tests move time by assigning now_ns_, because the clock reads it through the captured
    // fixture.
    settings.now_ns = [this] { return now_ns_; };
    // These paths do not exist, so no calibration file is read.
    settings.grip_file = "/nonexistent/hand_grip.txt";
    settings.fingers_file = "/nonexistent/hand_fingers.txt";
    // Leaving this empty lets the horizon come from the downstream delay and the engine hold;
    // passing 35 fixes it instead, as the last part of the horizon test shows.
    settings.tuning.fixed_horizon_ms = fixed_horizon_ms;
    settings.diag_sink = captured_.Sink();
    return std::make_unique<InputManager>(settings);
  }
  int64_t now_ns_ = 50'000 * kMs;
  CapturedLines captured_;
};

// The gate line is throttled to once per second from the last one written, and so is the fetch
// line. The 1899 ms step is 999 ms after the 900 ms fetch and writes nothing; 1900 ms is exactly
// 1000 ms later and writes, so a full second counts as due.
TEST_F(InputDiagnosticsTest, GateAndFetchFollowTheReceiverOncePerSecond) {
  auto input = MakeInput();
  ScriptedTracking predicted;
  predicted.sample.sequence = 7;
  predicted.sample.flags = kRightConnected | kRightTracked;
  LatestOnlyTracking latest;
  latest.sample.sequence = 9;
  EmptyTracking empty;
  struct Step {
    int64_t at_ms;
    TrackingSource* receiver;
    std::vector<Line> gate_and_fetch;
  } steps[] = {
      {0, nullptr, {{"kest-ST2n-e gate", "receiver=none"}}},
      {500, nullptr, {}},
      // The gate line waits for its second; the first fetch is written at once.
      {900, &predicted, {{"kest-ST2n-e fetch", "sample=predicted seq=7 flags=0x88"}}},
      {1000, &predicted, {{"kest-ST2n-e gate", "receiver=attached receiving=yes"}}},
      {1899, &latest, {}},
      {1900, &latest, {{"kest-ST2n-e fetch", "sample=latest seq=9 flags=0x0"}}},
      {2000, &latest, {{"kest-ST2n-e gate", "receiver=attached receiving=yes"}}},
      {3100, &empty,
       {{"kest-ST2n-e gate", "receiver=attached receiving=yes"}, {"kest-ST2n-e fetch", "sample=none"}}},
      {3200, &empty, {}},
  };
  // Each step's time is absolute from this start, not relative to the step before it.
  const int64_t start = now_ns_;
  for (const Step& step : steps) {
    now_ns_ = start + step.at_ms * kMs;
    input->SetTrackingReceiver(step.receiver);
    input->Update(0.011f);
    std::vector<Line> lines;
    for (Line& line : captured_.Take()) {
      // rfind at position 0 is a prefix test, so both "gate" and "fetch" tags are kept and other
      // diagnostics are ignored.
      if (line.tag.rfind("kest-ST2n-e", 0) == 0) lines.push_back(std::move(line));
    }
    EXPECT_EQ(lines, step.gate_and_fetch) << "at " << step.at_ms << " ms";
  }
}

TEST_F(InputDiagnosticsTest, InputLineOnlyWhileSomethingIsNotAtRest) {
  struct Case {
    const char* name;
    void (*apply)(TrackingSample&);
    bool written;
  } cases[] = {
      {"at rest", [](TrackingSample&) {}, false},
      {"trigger", [](TrackingSample& s) { s.controllers[1].trigger = 0.5f; }, true},
      {"grip", [](TrackingSample& s) { s.controllers[0].grip = 0.2f; }, true},
      {"stick", [](TrackingSample& s) { s.controllers[0].thumbstick_y = -0.3f; }, true},
      {"touch only", [](TrackingSample& s) { s.controllers[1].touch_bits = 0x4; }, true},
      {"button only", [](TrackingSample& s) { s.buttons = kButtonMenu; }, true},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh manager, so no throttle state carries over from the case before.
    auto input = MakeInput();
    ScriptedTracking tracking;
    tracking.sample.flags = kLeftConnected | kRightConnected;
    c.apply(tracking.sample);
    input->SetTrackingReceiver(&tracking);
    input->Update(0.011f);
    // A sample with every field at zero and no buttons counts as at rest and writes nothing; any
    // single trigger, grip, stick, touch bit or button is enough to write a line.
    EXPECT_EQ(captured_.TakeTagged("kest-ST2n-r input").size(), c.written ? 1u : 0u) << c.name;
  }
}

TEST_F(InputDiagnosticsTest, InputLineTextAndThrottle) {
  auto input = MakeInput();
  ScriptedTracking tracking;
  tracking.sample.flags = kLeftConnected | kRightConnected;
  auto& right = tracking.sample.controllers[1];
  right.trigger = 0.75f;
  right.grip = 0.5f;
  right.thumbstick_x = -0.5f;
  right.thumbstick_y = 0.25f;
  right.touch_bits = 0x5;
  tracking.sample.buttons = kButtonA | kButtonMenu;
  input->SetTrackingReceiver(&tracking);
  // The first line is written on the first Update, without waiting for a second to pass.
  input->Update(0.011f);
  EXPECT_EQ(captured_.TakeTagged("kest-ST2n-r input"),
            (std::vector<Line>{{"kest-ST2n-r input",
                                "L trig=0.00 grip=0.00 stick=(0.00,0.00) touch=0x0 | R trig=0.75 grip=0.50 "
                                "stick=(-0.50,0.25) touch=0x5 | buttons=0x11"}}));
  const int64_t start = now_ns_;
  struct Step {
    int64_t at_ms;
    bool idle;
    size_t lines;
  } steps[] = {{500, false, 0}, {999, false, 0}, {1000, false, 1}, {1500, true, 0},
               {2500, true, 0}, {2600, false, 1}, {3000, false, 0}, {3600, false, 1}};
  for (const Step& step : steps) {
    now_ns_ = start + step.at_ms * kMs;
    // Only the B button decides activity here, because the right controller is zeroed on the next
    // line and the left one was never set.
    tracking.sample.buttons = step.idle ? 0u : static_cast<uint32_t>(kButtonB);
    right = ControllerSample{};
    input->Update(0.011f);
    EXPECT_EQ(captured_.TakeTagged("kest-ST2n-r input").size(), step.lines) << "at " << step.at_ms << " ms";
  }
}

TEST_F(InputDiagnosticsTest, HorizonSourceOnChangeAndEngineHoldEveryFiveSeconds) {
  auto input = MakeInput();
  // Before any hold is reported, the horizon is the 120 ms default.
  input->Update(0.011f);
  EXPECT_EQ(captured_.TakeTagged("kest-ST2n-w"),
            (std::vector<Line>{{"kest-ST2n-w", "horizon=120ms source=default (engine hold not measured yet)"}}));
  input->Update(0.011f);
  EXPECT_TRUE(captured_.TakeTagged("kest-ST2n-w").empty());

  const int64_t start = now_ns_;
  struct Step {
    int64_t at_ms;
    double hold_ms;
    std::vector<Line> lines;
  } steps[] = {
      {0, 10.0, {{"kest-ST2n-w measured", "engine hold=10.0ms latest=10.0ms horizon=110ms"}}},
      {100, 20.0, {}},
      {4999, 10.0, {}},
      // Rejected values write nothing, even when a line is due.
      {5000, 400.0, {}},
      {5000, -1.0, {}},
      {5000, 30.0, {{"kest-ST2n-w measured", "engine hold=11.5ms latest=30.0ms horizon=111ms"}}},
  };
  for (const Step& step : steps) {
    now_ns_ = start + step.at_ms * kMs;
    // The "measured" line comes straight from the report call, with no Update needed. Its throttle
    // is five seconds from the last line: nothing at 100 or 4999 ms, and a line at 5000 ms.
    input->ReportEnginePipelineMs(step.hold_ms);
    EXPECT_EQ(captured_.TakeTagged("kest-ST2n-w measured"), step.lines) << "at " << step.at_ms << " ms";
  }
  // The accepted 10, 20, 10 and 30 ms average to 10, 10.5, 10.475 and 11.45125 ms.
  // The source has changed: the next update says so, once.
  input->Update(0.011f);
  std::vector<Line> source = captured_.TakeTagged("kest-ST2n-w");
  ASSERT_EQ(source.size(), 1u);
  // The horizon is 100 ms downstream plus the 11.45 ms average, rounded to 111.
  EXPECT_EQ(source[0].text, "horizon=111ms source=downstream 100ms + engine hold 11.5ms");
  input->Update(0.011f);
  EXPECT_TRUE(captured_.TakeTagged("kest-ST2n-w").empty());

  auto fixed = MakeInput(35.0);
  // A fixed horizon names the environment variable as its source, not a measurement.
  fixed->Update(0.011f);
  EXPECT_EQ(captured_.TakeTagged("kest-ST2n-w"),
            (std::vector<Line>{{"kest-ST2n-w", "horizon=35ms source=KEST_CTRL_PREDICT_MS"}}));
}

// Builds one controller as it arrives on the wire; orientation[3] = 1 with the rest zero is the
// identity quaternion.
TavControllerOut Controller(uint8_t flags, float x = 0.0f, float y = 0.0f, float z = 0.0f) {
  TavControllerOut out{};
  out.flags = flags;
  out.position[0] = x;
  out.position[1] = y;
  out.position[2] = z;
  out.orientation[3] = 1.0f;
  return out;
}

TEST(ControllerWireLog, WireLineExactText) {
  CapturedLines captured;
  ControllerWireLog log(captured.Sink());
  TavControllerOut pair[2] = {Controller(0x7, 0.1f, 1.2f, -0.3f), Controller(0x0)};
  // The first Note always writes a wire line. Flags print in hex and positions with three
  // decimals.
  log.Note(pair, 0);
  EXPECT_EQ(captured.Take(),
            (std::vector<Line>{{"kest-ST2n-d wire",
                                "L flags=0x7 pos=(0.100,1.200,-0.300) | R flags=0x0 pos=(0.000,0.000,0.000)  (need "
                                "bit0 CONNECTED + bit1 TRACKED = 0x3)"}}));
}

// Each step: the time, both flags bytes, and the lines expected then
// (W a wire line, "left"/"right" a low-power warning for that hand).
TEST(ControllerWireLog, WireOnChangeOrEverySecondAndLowPowerOnceUntilPositionReturns) {
  CapturedLines captured;
  ControllerWireLog log(captured.Sink());
  struct Step {
    int64_t at_ms;
    uint8_t left, right;
    std::vector<std::string> expected;
  } steps[] = {
      {0, 0x7, 0x7, {"W"}},
      {400, 0x7, 0x7, {}},
      {999, 0x7, 0x7, {}},
      {1000, 0x7, 0x7, {"W"}},
      // Left loses its position: a change, and its missing-position timer starts.
      {1100, 0x3, 0x7, {"W"}},
      {2000, 0x3, 0x7, {}},
      {3100, 0x3, 0x7, {"W"}},  // exactly 2 s is not over 2 s
      {3101, 0x3, 0x7, {"left"}},
      {3500, 0x3, 0x7, {}},
      {4200, 0x3, 0x7, {"W"}},  // warned once only
      {9000, 0x3, 0x7, {"W"}},
      // The position returns: the warning is re-armed; it is lost again.
      {9100, 0x7, 0x7, {"W"}},
      {9200, 0x3, 0x7, {"W"}},
      {11201, 0x3, 0x7, {"W", "left"}},
      // A disconnected controller has no position to miss; its timer waits.
      {11300, 0x3, 0x0, {"W"}},
      {20000, 0x3, 0x0, {"W"}},
      // Right connects without position: its own timer, its own text.
      {20100, 0x3, 0x3, {"W"}},
      {22101, 0x3, 0x3, {"W", "right"}},
  };
  // The wire line is written when either flags byte changes, or when a second has passed since the
  // last one; 1000 ms after the 0 ms line counts.
  for (const Step& step : steps) {
    TavControllerOut pair[2] = {Controller(step.left), Controller(step.right)};
    log.Note(pair, step.at_ms * kMs);
    std::vector<std::string> got;
    for (const Line& line : captured.Take()) {
      if (line.tag == "kest-ST2n-d wire") {
        got.push_back("W");
      } else {
        EXPECT_EQ(line.tag, "kest-ST2n-bc lowpower");
        // The warning text begins with the hand's name, so its first word tells which hand was
        // warned.
        got.push_back(line.text.substr(0, line.text.find(' ')));
      }
    }
    EXPECT_EQ(got, step.expected) << "at " << step.at_ms << " ms";
  }
}

TEST(ControllerWireLog, LowPowerExactText) {
  CapturedLines captured;
  ControllerWireLog log(captured.Sink());
  TavControllerOut pair[2] = {Controller(0x3), Controller(0x7)};
  log.Note(pair, 0);
  // Left has lost its position bit (0x3) since 0 ms, and 2500 ms is over the 2 s limit. Right has
  // 0x7, so exactly one warning is written.
  log.Note(pair, 2500 * kMs);
  std::vector<Line> lines = captured.TakeTagged("kest-ST2n-bc lowpower");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text,
            "left controller: no POSITION for over 2 s while orientation keeps updating — the controller has almost "
            "certainly dropped into low power mode. Move it sharply or press a button. Not a runtime bug.");
}

// The process's own sinks: the lines land in runtime.log, written by the
// background writer rather than the calling thread.
TEST(InputDiagnosticsLog, LinesReachRuntimeLog) {
  TrackingSample sample;
  TavControllerOut pair[2] = {Controller(0x5, 0.25f, 1.0f, -0.5f), Controller(0x0)};
  // The third bit of 0x5 is set and the second is not, so the left hand maps to connected with a
  // fresh position but not tracked.
  TrackingReceiver::FillControllers(&sample, pair);
  EXPECT_EQ(sample.flags, static_cast<uint32_t>(kLeftConnected | kLeftPositionFresh));
  // The mapping notice and the wire line reach runtime.log through the process's own sink, because
  // no sink was passed in.
  EXPECT_FALSE(RuntimeLogLinesWith("kest-st3-ctrl-bridge controller FFI mapping active").empty());
  EXPECT_FALSE(RuntimeLogLinesWith("kest-ST2n-d wire L flags=0x5 pos=(0.250,1.000,-0.500) | R flags=0x0").empty());

  InputManager::Settings settings;
  settings.grip_file = "/nonexistent/hand_grip.txt";
  settings.fingers_file = "/nonexistent/hand_fingers.txt";
  InputManager input(settings);
  // The log persists across tests, so the check counts lines before and after rather than
  // expecting an exact number.
  const size_t before = RuntimeLogLinesWith("kest-ST2n-e gate receiver=none").size();
  input.Update(0.011f);
  EXPECT_EQ(RuntimeLogLinesWith("kest-ST2n-e gate receiver=none").size(), before + 1);
}

}  // namespace
}  // namespace tavrel::testing
