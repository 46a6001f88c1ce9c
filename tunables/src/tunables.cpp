/*
 * Keeps the single table of every environment setting the library reads, and answers lookups and
 * checks against it. Find and FindByKey scan the table linearly, by variable name or by
 * config.json key, and All exposes it whole. Accepts validates a text by the row's kind, using
 * WholeNumber and InRange for numbers and IsOneOf for switches and choices. Text, Copy and
 * SetIfUnset are the only calls here that touch the process environment, and Text asserts that the
 * variable has a row, so the other two inherit that check.
 */
#include "quorvane/tunables.h"

#include <cassert>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace qv::tunables {
namespace {

// HUGE_VAL stands in for an unbounded side, so a range built with it limits a finite value on one
// side only; non-finite values never reach InRange because WholeNumber rejects them first.
constexpr double kInf = HUGE_VAL;

// Both ends are included, so Closed(1, 2000) takes 1 and 2000 and rejects 0 and 2001.
constexpr Range Closed(double low, double high) { return {low, high, false, false}; }
// Both ends are excluded: with Open(0.25, 4.0), 0.25 and 4.0 are rejected and 1.0 is taken.
constexpr Range Open(double low, double high) { return {low, high, true, true}; }
// Lower end included, no finite upper bound: AtLeast(0) takes 0 and any larger finite number.
constexpr Range AtLeast(double low) { return {low, kInf, false, false}; }
// Lower end excluded: Above(0) rejects 0 and takes 0.001.
constexpr Range Above(double low) { return {low, kInf, true, false}; }
// Any finite number passes, because both bounds are infinite and closed.
constexpr Range kAnyNumber{-kInf, kInf, false, false};
// Filler for rows whose kind is not numeric; Accepts never consults it for switches, choices or
// text.
constexpr Range kNoRange{0, 0, false, false};

// Accepts takes only the exact texts "0" and "1" for a switch, even where the row's parse rule has
// the reader look at the first character alone.
constexpr const char* kOnOff = "0|1";

// Positional flags named so each row reads as a sentence; kLoad and kLive are both true, and kNo
// fills whichever of the two flags does not apply.
constexpr bool kLoad = true;   // copied_at_load
constexpr bool kLive = true;   // live
constexpr bool kNo = false;

using K = Kind;

// The config.json rows come first, in the order the load-time copy applies
// them (its diagnostics line lists them in this order).
const Tunable kTable[] = {
    // variable, key, copied at load, live, kind, fallback, range, choices, production default, reader, rule
    {"KEST_BITRATE_MBPS", "bitrate_mbps", kLoad, kNo, K::kInteger, "30", Closed(1, 2000), nullptr, "100",
     "streaming server, stream start", "a whole decimal integer, clamped to 1..2000, in Mbit/s"},
    {"KEST_RENDER_SCALE", "render_scale", kLoad, kNo, K::kNumber, "1.0", Closed(0.4, 1.0), nullptr, "0.7",
     "instance, recommended render size", "atof; not > 0 gives 1.0; then clamped to [0.4, 1.0]"},
    {"KEST_FOV_RENDER_SCALE", "fov_render_scale", kLoad, kNo, K::kNumber, "1.0", kAnyNumber, nullptr, "1.12",
     "discovery announce and field-of-view widening", "any float after trimming, taken as it is; else 1.0"},
    {"KEST_GOP", "gop", kLoad, kNo, K::kInteger, "30", Closed(1, 2147483647), nullptr, "12",
     "streaming server stream start, video encoder", "an integer > 0; else 30"},
    {"KEST_REFRESH", "refresh", kLoad, kNo, K::kChoice, "intra", kNoRange, "intra|keyframe", nullptr,
     "streaming server stream start, video encoder",
     "exactly \"keyframe\" makes every gop-th frame an IDR picture; anything else an intra refresh wave every gop "
     "frames"},
    {"KEST_TARGET_FPS", "target_fps", kLoad, kNo, K::kInteger, "60", Closed(1, 10000), nullptr, "90",
     "streaming server, stream start", "an integer in 1..10000; else the display rate, or 60 when that is 0"},
    {"KEST_PACE_FORCE_MULT", "pace_force_mult", kLoad, kNo, K::kInteger, "1", Closed(1, 8), nullptr, nullptr,
     "frame pacing", "an integer 1..8 pins the vsync multiple; any other set value selects the adaptive one"},
    {"KEST_PANEL_HZ", "panel_hz", kLoad, kNo, K::kInteger, "90", Closed(30, 240), nullptr, nullptr, "frame pacing",
     "an integer in 30..240; else 90"},
    {"KEST_STREAM_DEPTH", "stream_depth", kLoad, kNo, K::kSwitch, "0", kNoRange, kOnOff, "1",
     "frame submission, depth capture", "first character \"1\" turns depth capture on"},
    {"KEST_DEPTH_RES", "depth_res", kLoad, kNo, K::kInteger, "128", Closed(16, 512), nullptr, "128",
     "depth worker", "an integer; clamped to 16..512"},
    {"KEST_DEPTH_EVERY", "depth_every", kLoad, kNo, K::kInteger, "3", Closed(1, 30), nullptr, "1",
     "encode worker depth cadence", "an integer; below 2 means 1, above 30 means 30"},
    {"KEST_JITTER_SEQ", "jitter_seq", kLoad, kNo, K::kChoice, "quad", kNoRange, "quad|pair|halton", nullptr,
     "projection jitter pattern", "exactly \"quad\" or \"pair\"; anything else Halton"},
    {"KEST_JITTER_PX", "jitter_px", kLoad, kNo, K::kNumber, "1.0", Closed(-kInf, 2.0), nullptr, nullptr,
     "projection jitter strength", "strtof; above 2 or not finite gives 1.0; <= 0 turns jitter off"},
    {"KEST_DEPTH_POOL", "depth_pool", kLoad, kNo, K::kChoice, "mean", kNoRange, "mean|max", nullptr,
     "depth read-back", "exactly \"max\" selects maximum pooling; anything else the mean"},
    {"KEST_MAX_INFLIGHT", "max_inflight", kLoad, kNo, K::kInteger, "0", Closed(0, 8), nullptr, nullptr,
     "frame pacing", "an integer frames-in-flight limit, clamped to 0..8; 0 is off"},
    {"KEST_AUDIO", "audio", kLoad, kNo, K::kInteger, "1", kAnyNumber, nullptr, nullptr,
     "session begin, audio capture", "an integer; 0 switches audio capture off"},
    {"KEST_BRIGHTNESS", "brightness", kLoad, kLive, K::kNumber, "1.0", Open(0.25, 4.0), nullptr, nullptr,
     "colour conversion gain, live settings", "a finite number with 0.25 < v < 4; else 1.0"},
    {"KEST_LINK_PROFILE", "link_profile", kLoad, kNo, K::kText, nullptr, kNoRange, nullptr, nullptr,
     "none (set for the process)", "taken as it is"},
    {"KEST_RATE_PEAK", "rate_peak", kLoad, kNo, K::kNumber, "1.5", Above(0), nullptr, nullptr,
     "video encoder rate control", "strtod; not finite or <= 0 gives 1.5"},
    {"KEST_RATE_WINDOW", "rate_window", kLoad, kNo, K::kNumber, "0.2", Above(0), nullptr, nullptr,
     "video encoder rate control", "strtod, in seconds; not finite or <= 0 gives 0.2"},
    {"KEST_ENCODER", "encoder", kLoad, kNo, K::kChoice, "auto", kNoRange, "auto|x265|vaapi|nvenc|libavcodec-x265",
     nullptr, "video encoder, when it opens at stream start",
     "exactly one of the choices; else auto (VAAPI, then NVENC, then x265: the first that opens); a named encoder "
     "that cannot open gives way to x265"},
    {"KEST_VAAPI_DEVICE", "vaapi_device", kLoad, kNo, K::kText, "/dev/dri/renderD128", kNoRange, nullptr, nullptr,
     "video encoder (VAAPI)", "the DRM render node, taken as it is; empty gives /dev/dri/renderD128"},
    {"KEST_CTRL_PROFILE", "ctrl_profile", kLoad, kNo, K::kChoice, "balanced", kNoRange, "smooth|balanced|responsive",
     nullptr, "controller tuning", "\"smooth\", \"responsive\" (in lower case); anything else balanced"},
    {"KEST_CTRL_DOWNSTREAM_MS", "ctrl_downstream_ms", kLoad, kNo, K::kNumber, "100", Closed(0, 400), nullptr, nullptr,
     "controller tuning", "a number in 0..400 ms; else the profile's value"},
    {"KEST_CTRL_SMOOTHING", "ctrl_smoothing", kLoad, kNo, K::kNumber, "0.25", Closed(0, 1), nullptr, nullptr,
     "controller tuning", "a number in 0..1; else the profile's value"},
    {"KEST_CTRL_PREDICT_ROT", "ctrl_predict_rot", kLoad, kNo, K::kInteger, "1", kAnyNumber, nullptr, nullptr,
     "controller tuning", "an integer; non-zero predicts rotation; else the profile's choice"},
    {"KEST_PREDICT_MS", "predict_ms", kLoad, kNo, K::kInteger, "70", Closed(0, 200), nullptr, "55",
     "head pose prediction", "a whole integer clamped to 0..200 ms; 0 turns prediction off; else 70"},
    {"KEST_PREDICT_POS_MS", "predict_pos_ms", kLoad, kNo, K::kInteger, "0", Closed(0, 200), nullptr, "0",
     "head position prediction", "a whole integer clamped to 0..200 ms; else 0"},
    {"KEST_ASSOC_LAG", "assoc_lag", kLoad, kNo, K::kInteger, "0", Closed(0, 7), nullptr, "0", "frame association",
     "a whole integer in 0..7; else 0"},
    {"KEST_ADAPTIVE_PACE", "adaptive_pace", kLoad, kNo, K::kSwitch, "1", kNoRange, kOnOff, "1", "frame pacing",
     "first character \"0\" turns the busy average and quantisation off"},
    {"KEST_LISTEN_ADDRESS", "listen_address", kLoad, kNo, K::kText, "0.0.0.0", kNoRange, nullptr, nullptr,
     "streaming server receiving sockets", "an IP address after trimming; else all interfaces"},

    // Followed live by the settings watcher (environment first, then the file).
    {"KEST_FOVEA", "fovea", kNo, kLive, K::kNumber, "0", {0, 8, false, true}, nullptr, nullptr,
     "colour conversion warp, live settings", "\"1\" or a number 0 < k < 8 turns the warp on; else off"},
    {"KEST_PLANE_M", "plane_m", kNo, kLive, K::kNumber, "2.5", AtLeast(0), nullptr, nullptr, "live settings",
     "a finite number >= 0 after trimming; else 2.5"},
    {"KEST_INPUT_MODE", "input_mode", kNo, kLive, K::kInteger, "0", Closed(0, 2), nullptr, nullptr,
     "live settings, input mode", "an unsigned integer (optional \"+\") below 3 after trimming; else 0"},
    {"KEST_DEQUEUE_FIFO", "dequeue_fifo", kNo, kLive, K::kSwitch, "0", kNoRange, kOnOff, nullptr, "live settings",
     "exactly \"1\" after trimming"},
    {"KEST_POS_TIMEWARP", "pos_timewarp", kNo, kLive, K::kSwitch, "0", kNoRange, kOnOff, nullptr, "live settings",
     "exactly \"1\" after trimming"},

    // Extensions and views.
    {"KEST_ENABLE_DEPTH_EXT", nullptr, kNo, kNo, K::kSwitch, "0", kNoRange, kOnOff, "1",
     "extension list, projection-layer validation", "first character \"1\" offers the depth layer extension"},
    {"KEST_ENABLE_FOVEATION_EXT", nullptr, kNo, kNo, K::kSwitch, "0", kNoRange, kOnOff, nullptr, "extension list",
     "first character \"1\" offers the foveation extensions"},
    {"KEST_MONO_VIEW", nullptr, kNo, kNo, K::kSwitch, "0", kNoRange, kOnOff, nullptr, "view configuration",
     "first character \"1\": one view streamed to both eyes"},

    // Session, pacing and submission.
    {"KEST_AUDIO_INPROC", nullptr, kNo, kNo, K::kInteger, "0", kAnyNumber, nullptr, nullptr, "session begin",
     "a non-zero integer starts the in-process audio tap"},
    {"KEST_SMOKE_SKIP_SWAPCHAIN_GATE", nullptr, kNo, kNo, K::kText, nullptr, kNoRange, nullptr, nullptr,
     "swapchain creation", "set at all: no stream start from swapchain creation"},
    {"KEST_PACE_QUANTIZE", nullptr, kNo, kNo, K::kSwitch, "1", kNoRange, kOnOff, nullptr, "frame pacing",
     "first character \"0\" turns quantisation to panel periods off"},
    {"KEST_ENCODER_PACE", nullptr, kNo, kNo, K::kSwitch, "1", kNoRange, kOnOff, nullptr, "frame pacing",
     "first character \"0\" stops pacing to the encoder while it falls behind"},
    {"KEST_ENCODER_INFLIGHT", nullptr, kNo, kNo, K::kInteger, "1", Closed(0, 8), nullptr, nullptr,
     "streaming bridge", "a whole integer in 0..8; else 1"},
    {"KEST_FOVGATE_SUBMITTED", nullptr, kNo, kNo, K::kSwitch, "1", kNoRange, kOnOff, nullptr, "stream gate",
     "first character \"0\" disables the field-of-view comparison"},
    {"KEST_DYN_OVERFILL_MS", nullptr, kNo, kNo, K::kNumber, "0", kAnyNumber, nullptr, nullptr,
     "stream gate, dynamic field-of-view widening", "strtod; a finite number > 0 turns it on"},
    {"KEST_ASSOC_POSE", nullptr, kNo, kNo, K::kChoice, nullptr, kNoRange, "display|fifo|first|layer", "display",
     "frame association", "by first character: d display time, f FIFO (exactly \"first\": begin snapshot), l layer"},
    {"KEST_ASSOC_LOCATE", nullptr, kNo, kNo, K::kChoice, "last", kNoRange, "last|first", nullptr, "view history",
     "first character \"f\" keeps the first record of a display time"},
    {"KEST_FRAME_ASSOC_DIAG", nullptr, kNo, kNo, K::kSwitch, "0", kNoRange, kOnOff, nullptr,
     "view location, encoder sink", "\"1\" writes the frame-association lines"},
    {"KEST_SWAPCHAIN_SINGLE", nullptr, kNo, kNo, K::kSwitch, "0", kNoRange, kOnOff, nullptr, "swapchain acquire",
     "first character \"1\" always acquires image 0"},
    {"KEST_SNAPSHOT_AT", nullptr, kNo, kNo, K::kChoice, "release", kNoRange, "release|end|access", nullptr,
     "swapchain snapshot copy", "first character \"e\" at end frame, \"a\" at next access; else at release"},
    {"KEST_STREAM_STATS", nullptr, kNo, kNo, K::kInteger, "1", kAnyNumber, nullptr, nullptr,
     "stream statistics file", "an integer; 0 turns the statistics file off"},

    // Input.
    {"KEST_PREDICT_MAX_MS", nullptr, kNo, kNo, K::kInteger, "150", Closed(0, 1000), nullptr, nullptr,
     "poses at a requested time", "a whole integer in 0..1000 ms a pose is predicted past the newest sample; else 150"},
    {"KEST_CLIENT_LATENCY_MS", nullptr, kNo, kNo, K::kInteger, "20", Closed(0, 1000), nullptr, nullptr,
     "predicted display time", "a whole integer in 0..1000 ms from a frame sent to its being shown; else 20"},
    {"KEST_CTRL_PREDICT_MS", nullptr, kNo, kNo, K::kNumber, nullptr, Closed(0, 400), nullptr, nullptr,
     "controller tuning", "a fixed horizon in ms; above 400 or not >= 0 becomes 120"},
    {"KEST_HAND_HOLD_SEC", nullptr, kNo, kNo, K::kNumber, "0.35", AtLeast(0), nullptr, nullptr, "hand tracking",
     "a finite number of seconds; negative becomes 0"},
    {"KEST_AIM_PITCH_DEG", nullptr, kNo, kNo, K::kNumber, "-45", kAnyNumber, nullptr, nullptr, "aim pose",
     "a finite number of degrees"},
    {"KEST_HAND_CALIB", nullptr, kNo, kNo, K::kText, nullptr, kNoRange, nullptr, nullptr, "finger diagnostics",
     "set at all: writes the curl calibration lines"},
    {"KEST_HAPTICS", nullptr, kNo, kNo, K::kInteger, "1", kAnyNumber, nullptr, nullptr, "haptics",
     "unset: on; else on only for a non-zero integer"},

    // Media.
    {"KEST_CONV_GAMMA", nullptr, kNo, kNo, K::kNumber, "0.9", AtLeast(0), nullptr, nullptr, "colour conversion",
     "read with %f; max(number, 0); 0 disables the gamma"},

    // Streaming server.
    {"KEST_IDR_MIN_INTERVAL_MS", nullptr, kNo, kNo, K::kInteger, "100", Closed(0, 10000), nullptr, nullptr,
     "streaming server, stream start", "a whole integer in 0..10000 ms between forced keyframes (requests, new clients, re-announces); else 100"},
    {"KEST_STREAM_WIDTH_PER_EYE", nullptr, kNo, kNo, K::kInteger, nullptr, Closed(16, 4294967295.0), nullptr, nullptr,
     "streaming server, stream start", "a whole integer, rounded down to a multiple of 16 (at least 16)"},
    {"KEST_STREAM_HEIGHT_PER_EYE", nullptr, kNo, kNo, K::kInteger, nullptr, Closed(16, 4294967295.0), nullptr,
     nullptr, "streaming server, stream start", "a whole integer, rounded down to a multiple of 16 (at least 16)"},
    {"KEST_POOL_MAX", nullptr, kNo, kNo, K::kInteger, "3", Closed(1, 2147483647), nullptr, nullptr, "video encoder",
     "an integer > 0; else 3 (the stream start sets \"6\" when unset)"},
    {"KEST_MAX_FRAME_DELAY", nullptr, kNo, kNo, K::kInteger, nullptr, Closed(0, 2147483647), nullptr, nullptr,
     "video encoder", "an integer >= 0; else the encoder's own (the stream start sets \"4\" when unset)"},
    {"KEST_FOVEATION", nullptr, kNo, kNo, K::kNumber, "0", kAnyNumber, nullptr, nullptr, "discovery announce",
     "on when the trimmed text is a float > 0"},
    {"KEST_FOVEATION_CENTER_SIZE", nullptr, kNo, kNo, K::kNumber, "0.4", kAnyNumber, nullptr, nullptr,
     "discovery announce", "a float after trimming, both axes"},
    {"KEST_FOVEATION_SHIFT", nullptr, kNo, kNo, K::kNumber, nullptr, kAnyNumber, nullptr, nullptr,
     "discovery announce", "a float after trimming, both axes; unset keeps x 0.4, y 0.1"},
    {"KEST_FOVEATION_EDGE_RATIO", nullptr, kNo, kNo, K::kNumber, nullptr, kAnyNumber, nullptr, nullptr,
     "discovery announce", "a float after trimming, both axes; unset keeps x 4.0, y 5.0"},
    {"KEST_PACE_FRACTION", nullptr, kNo, kNo, K::kNumber, "0.5", Closed(0, 1), nullptr, "0.9", "video transport pacing",
     "a number in [0, 1], the text taken as it is without trimming; else 0.5; 0 turns pacing off"},
    {"KEST_POSE_INTERP", nullptr, kNo, kNo, K::kSwitch, "1", kNoRange, kOnOff, "0", "tracking sampling",
     "exactly \"0\" turns time-interpolated sampling off"},
    {"KEST_LAZY_TAU_ROT_MS", nullptr, kNo, kNo, K::kNumber, "0", Closed(0, 200), nullptr, nullptr, "tracking",
     "a float clamped to 0..200 ms; unparsable means 0"},
    {"KEST_LAZY_TAU_POS_MS", nullptr, kNo, kNo, K::kNumber, "0", Closed(0, 200), nullptr, nullptr, "tracking",
     "a float clamped to 0..200 ms; unparsable means 0"},
    {"KEST_NECK_MODEL", nullptr, kNo, kNo, K::kSwitch, "0", kNoRange, kOnOff, nullptr, "tracking",
     "exactly \"1\" turns the neck model on"},
    {"KEST_NECK_UP_M", nullptr, kNo, kNo, K::kNumber, "0.075", Closed(0, 0.5), nullptr, nullptr, "tracking",
     "a float clamped to 0..0.5 m; unparsable means 0.075"},
    {"KEST_NECK_FWD_M", nullptr, kNo, kNo, K::kNumber, "0.08", Closed(0, 0.5), nullptr, nullptr, "tracking",
     "a float clamped to 0..0.5 m; unparsable means 0.08"},
    {"KEST_STAGE_TRACE", nullptr, kNo, kNo, K::kText, nullptr, kNoRange, nullptr, nullptr, "stage trace",
     "a file name; empty or unset turns the trace off"},
    {"KEST_FPS", nullptr, kNo, kNo, K::kInteger, nullptr, Closed(1, 10000), nullptr, "90",
     "none (set for the process)", "taken as it is"},

    // Configuration plumbing.
    {"KEST_LOG_MAX_BYTES", nullptr, kNo, kNo, K::kInteger, "8388608", Closed(4096, 1073741824), nullptr, nullptr,
     "capped log files", "a whole decimal integer from 4096 to 1 GiB; else 8 MiB"},
    {"KEST_RUNTIME_JSON", nullptr, kNo, kNo, K::kText, nullptr, kNoRange, nullptr, nullptr, "dashboard",
     "manifest path used when the application carries none"},
    {"HOME", nullptr, kNo, kNo, K::kText, nullptr, kNoRange, nullptr, nullptr, "folders",
     "the user's home; unset: no shared settings file"},
    {"XDG_CONFIG_HOME", nullptr, kNo, kNo, K::kText, nullptr, kNoRange, nullptr, nullptr, "folders", "a path"},
    {"XDG_STATE_HOME", nullptr, kNo, kNo, K::kText, nullptr, kNoRange, nullptr, nullptr, "folders", "a path"},
    {"APPDATA", nullptr, kNo, kNo, K::kText, nullptr, kNoRange, nullptr, nullptr, "folders", "a path"},
    {"TAVREL_ADB_PATH", nullptr, kNo, kNo, K::kText, nullptr, kNoRange, nullptr, nullptr, "headset log capture",
     "the adb program to use"},
    {"ANDROID_HOME", nullptr, kNo, kNo, K::kText, nullptr, kNoRange, nullptr, nullptr, "headset log capture",
     "an Android SDK folder holding platform-tools/adb"},
    {"ANDROID_SDK_ROOT", nullptr, kNo, kNo, K::kText, nullptr, kNoRange, nullptr, nullptr, "headset log capture",
     "an Android SDK folder holding platform-tools/adb"},
    {"PATH", nullptr, kNo, kNo, K::kText, nullptr, kNoRange, nullptr, nullptr, "headset log capture",
     "searched for adb"},
};

// Applies each end of the range separately, honouring whether that end is open. Example with the
// fovea range {0, 8, false, true}: 0 passes because the low end is closed, and 8 fails because the
// high end is open.
bool InRange(const Range& range, double value) {
  const bool above_low = range.low_open ? value > range.low : value >= range.low;
  const bool below_high = range.high_open ? value < range.high : value <= range.high;
  return above_low && below_high;
}

// Returns the number only when the entire text parses as one, so the check here is stricter than
// many readers' parse rules. Examples: "12" gives 12; "12abc", " 12" and "12 " give nothing. "1e3"
// gives nothing as an integer, because strtoll stops at the e, but gives 1000 as a number.
std::optional<double> WholeNumber(std::string_view text, bool integer) {
  // strtod and strtoll skip leading blanks; a value is the whole text.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
  // A string_view need not end in a null character, so strtoll and strtod need a terminated copy
  // to read from.
  const std::string copy(text);
  // Both parsers set errno only on failure, so it is cleared first so that an ERANGE left over
  // from an earlier call is not mistaken for this one's.
  errno = 0;
  char* end = nullptr;
  // The integer result is widened to double so that both kinds are compared against the same
  // double range bounds in InRange.
  const double value = integer ? static_cast<double>(std::strtoll(copy.c_str(), &end, 10))
                               : std::strtod(copy.c_str(), &end);
  // There are three ways to fail here. ERANGE rejects an overflow such as twenty nines. An end
  // short of the text rejects trailing characters, including trailing blanks. A non-finite result
  // rejects texts such as "inf" or "nan" that strtod would otherwise take.
  if (errno != 0 || end != copy.c_str() + copy.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The comparison is exact and case-sensitive, one "|"-separated entry at a time. Trace with
// "intra|keyframe" and "keyframe": the bar is found at 5, "intra" does not match, and the prefix
// is dropped. What remains is "keyframe", which has no bar left, so substr returns the rest and it
// matches.
bool IsOneOf(std::string_view choices, std::string_view text) {
  while (true) {
    const size_t bar = choices.find('|');
    // When no bar is left, substr(0, npos) yields the whole remaining text, so the last entry is
    // compared before the loop ends on the npos test below.
    if (choices.substr(0, bar) == text) return true;
    if (bar == std::string_view::npos) return false;
    // Skips past the bar itself, so the next pass starts at the following entry.
    choices.remove_prefix(bar + 1);
  }
}

}  // namespace

// The span refers to the static table, so it stays valid for the life of the program.
std::span<const Tunable> All() { return kTable; }

// Returns the first row whose variable matches exactly, or nullptr when no row matches; the search
// is a linear scan over every row.
const Tunable* Find(std::string_view variable) {
  for (const Tunable& tunable : kTable) {
    // The const char* converts to a string_view, so the comparison is on contents and not on
    // pointer identity.
    if (variable == tunable.variable) return &tunable;
  }
  return nullptr;
}

// Only rows that carry a config.json key can match; rows whose key is nullptr are skipped before
// any comparison is made.
const Tunable* FindByKey(std::string_view config_key) {
  for (const Tunable& tunable : kTable) {
    if (tunable.config_key != nullptr && config_key == tunable.config_key) return &tunable;
  }
  return nullptr;
}

// The answer depends only on the table: integers and numbers must parse as a whole and lie within
// the row's range; switches and choices must equal one listed entry; text always passes. Examples:
// for KEST_BRIGHTNESS, "1.0" passes and "4" fails; for KEST_GOP, "12" passes and "1.5" fails.
bool Accepts(const Tunable& tunable, std::string_view text) {
  switch (tunable.kind) {
    case Kind::kInteger:
    case Kind::kNumber: {
      // The kind picks the parser, so an integer row rejects "30.0" even though 30 is within its
      // range.
      const auto value = WholeNumber(text, tunable.kind == Kind::kInteger);
      return value && InRange(tunable.range, *value);
    }
    case Kind::kSwitch:
    case Kind::kChoice:
      return IsOneOf(tunable.choices, text);
    case Kind::kText:
      // Any text is taken, including the empty string.
      return true;
  }
  // Reached only when the kind holds a value outside the listed enumerators, and such a row is
  // rejected.
  return false;
}

// Every read of the environment in the library is expected to pass through here, so every variable
// read must have a row in the table.
const char* Text(const char* variable) {
  // A variable without a row would be a setting nobody can look up.
  assert(Find(variable) != nullptr);
  // The assert runs only in builds without NDEBUG; in release builds an unlisted name is passed
  // straight to getenv. The returned pointer belongs to the environment, and a later setenv may
  // change it, which is why Copy exists for readers that keep the text.
  return std::getenv(variable);
}

// Owns its text, so the result stays intact after later changes to the environment; nullopt means
// unset, while an empty string means set to nothing.
std::optional<std::string> Copy(const char* variable) {
  const char* text = Text(variable);
  // An unset variable yields nullopt; a variable set to an empty value yields an empty string, so
  // callers can tell the two apart.
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

// Fills in values such as the production defaults without overriding a value the user already set.
bool SetIfUnset(const char* variable, const char* value) {
  // A variable that is already set, even to an empty value, is left alone and the call reports
  // false.
  if (Text(variable) != nullptr) return false;
  // Passing 0 as the third argument to setenv also keeps any existing value in place. A non-zero
  // return from setenv, for example for a name containing "=", gives false.
  return ::setenv(variable, value, 0) == 0;
}

}  // namespace qv::tunables
