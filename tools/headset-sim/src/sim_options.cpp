/*
 * Turns the command-line arguments into SimOptions. Flags set booleans; every other option takes
 * the next argument as its value. The first unknown option, missing value or bad value stops
 * parsing with a message for the caller to print. Numbers go through from_chars, so the whole text
 * must be a number; helpers parse the tangent list and the capture kind, and usage_text lists
 * every option with its default.
 */
#include "sim_options.h"

#include <charconv>
#include <cmath>
#include <sstream>

#include "net/socket_address.h"

namespace headset_sim {
namespace {

std::optional<double> number(const std::string& text) {
  double value = 0;
  // The whole text must be consumed: "1.5" gives 1.5, while " 1" and "1s" give nullopt.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "l,r,t,b" as four positive tangents.
std::optional<std::array<float, 4>> tangents(const std::string& text) {
  // Exactly four comma-separated positive numbers: "1,1,0.8,1.2" passes, "1,1,1" fails at the
  // fourth read, and "1,1,1,1,2" fails at the final check.
  std::array<float, 4> out{};
  std::stringstream in(text);
  std::string part;
  for (size_t i = 0; i < 4; ++i) {
    if (!std::getline(in, part, ',')) return std::nullopt;
    const auto v = number(part);
    if (!v || *v <= 0) return std::nullopt;
    out[i] = static_cast<float>(*v);
  }
  if (std::getline(in, part, ',')) return std::nullopt;
  return out;
}

std::optional<CaptureUpload> capture(const std::string& text) {
  const size_t colon = text.find(':');
  // A colon and a non-empty path are required. The kind ends at the first colon, so the path may
  // contain more colons: "depth:C:\x" gives kind depth and path "C:\x".
  if (colon == std::string::npos || colon + 1 == text.size()) return std::nullopt;
  const std::string kind = text.substr(0, colon);
  CaptureUpload upload;
  // Kind codes: 0 is left, 1 is right, 2 is depth.
  if (kind == "left") upload.kind = 0;
  else if (kind == "right") upload.kind = 1;
  else if (kind == "depth") upload.kind = 2;
  else return std::nullopt;
  upload.path = text.substr(colon + 1);
  return upload;
}

}  // namespace

std::string usage_text() {
  return R"(headset-sim: stands in for the headset client on this machine.

  --server IP              the runtime's address (127.0.0.1)
  --local-address IP       send from and receive on this address only (any)
  --duration SECONDS       how long to run (10); Ctrl-C or SIGTERM ends it early
  --rate HZ                tracking packets per second (90)
  --motion still|yaw|nod|circle   scripted head motion (yaw)
  --amplitude DEG          swing of yaw/nod in degrees; circle radius in cm (30)
  --period SECONDS         period of the motion (4)
  --fov L,R,T,B            eye tangents for both eyes (1,1,1,1)
  --fov-left L,R,T,B       left eye only
  --fov-right L,R,T,B      right eye only
  --ipd METRES             inter-pupillary distance (0.063)
  --idr-every SECONDS      send a keyframe request this often (off)
  --loss PERCENT           drop this share of incoming video fragments at random (0)
  --loss-seed N            the seed of that randomness: the same drops for the same seed (1)
  --idr-on-loss            send a keyframe request for every video unit lost
  --refresh-period FRAMES  frames of the stream's intra refresh wave (the server's gop), so
                           that frames shown count a damage healed when a wave has swept
                           it; 0: only IDR pictures heal (0)
  --hands HZ               send both hands' joints at this rate (off)
  --tracking-gap AT,SECONDS  stop sending tracking AT seconds into the run for SECONDS
  --controllers            both controllers connected and tracked, following the head,
                           the trigger held 0.5 s of every 2 s (off: no controllers)
  --log-line TEXT          send a client log line after connecting (repeatable)
  --capture KIND:FILE      upload FILE as a capture, KIND left|right|depth (repeatable)
  --summary-json FILE      also write the summary as JSON
  --no-decode              count the video without decoding it
  --png-dir DIR            write decoded pictures as PNG files into DIR
  --png-every N            with --png-dir: every N-th decoded picture (30)
  --dump-hevc FILE         write the received video as a raw Annex-B HEVC stream
  --depth-dir DIR          write received depth maps into DIR as 16-bit PGM files
  --decode-threads N       decoder threads working on slices of one picture, 1..16 (2);
                           pictures never wait for later ones
  --stage-trace FILE       append each frame's receipt and decode times to FILE
  --display-delay MS       from a picture decoded to its being shown, for the pose error
                           at display (11)
  --quiet                  no progress lines, only the summary
  --help                   this text
  --version                print the version and exit
)";
}

ParseResult parse_options(const std::vector<std::string>& args) {
  SimOptions o;
  const auto fail = [](const std::string& message) { return ParseResult{std::nullopt, message}; };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Flags are handled before the value check, so they never consume the next argument.
    if (a == "--help" || a == "-h") {
      o.help = true;
      continue;
    }
    if (a == "--version") {
      o.version = true;
      continue;
    }
    if (a == "--quiet") {
      o.quiet = true;
      continue;
    }
    if (a == "--controllers") {
      o.controllers = true;
      continue;
    }
    if (a == "--no-decode") {
      o.video.decode = false;
      continue;
    }
    if (a == "--idr-on-loss") {
      o.loss.idr_on_loss = true;
      continue;
    }
    // Any other option takes the next argument as its value even if it looks like an option:
    // "--server --quiet" sets the server to "--quiet".
    if (i + 1 >= args.size()) return fail("missing value for " + a);
    const std::string& v = args[++i];
    // Both helpers write the target only when the value passes, and otherwise return false.
    const auto positive = [&](double& target) {
      const auto n = number(v);
      if (!n || *n <= 0) return false;
      target = *n;
      return true;
    };
    const auto non_negative = [&](double& target) {
      const auto n = number(v);
      if (!n || *n < 0) return false;
      target = *n;
      return true;
    };
    bool ok = true;
    if (a == "--loss") {
      ok = non_negative(o.loss.percent) && o.loss.percent <= 100;
    } else if (a == "--loss-seed") {
      double n = 0;
      // A whole number no larger than 9.0e15, below 2^53, so the cast to uint64_t is exact.
      ok = non_negative(n) && n == std::floor(n) && n <= 9.0e15;
      if (ok) o.loss.seed = static_cast<uint64_t>(n);
    } else if (a == "--refresh-period") {
      double n = 0;
      ok = non_negative(n) && n == std::floor(n) && n <= 100000;
      if (ok) o.loss.refresh_period = static_cast<uint32_t>(n);
    } else if (a == "--server") {
      o.server = v;
    } else if (a == "--local-address") {
      o.local_address = v;
      // The address is stored as text; here it is only checked to be parseable.
      ok = tavsrv::net::IpAddress::parse(v).has_value();
    } else if (a == "--duration") {
      ok = positive(o.duration_s);
    } else if (a == "--rate") {
      ok = positive(o.tracking_hz) && o.tracking_hz <= 2000;
    } else if (a == "--motion") {
      const auto m = motion_from_name(v);
      ok = m.has_value();
      if (ok) o.motion.motion = *m;
    } else if (a == "--amplitude") {
      double d = 0;
      ok = non_negative(d);
      o.motion.amplitude_deg = static_cast<float>(d);
    } else if (a == "--period") {
      double d = 0;
      ok = positive(d);
      o.motion.period_s = static_cast<float>(d);
    } else if (a == "--fov" || a == "--fov-left" || a == "--fov-right") {
      const auto t = tangents(v);
      ok = t.has_value();
      if (ok && a != "--fov-right") o.left_fov = *t;
      if (ok && a != "--fov-left") o.right_fov = *t;
    } else if (a == "--ipd") {
      double d = 0;
      // The IPD must lie strictly between 0 and 1 metre.
      ok = positive(d) && d < 1.0;
      o.ipd_m = static_cast<float>(d);
    } else if (a == "--idr-every") {
      ok = non_negative(o.idr_every_s);
    } else if (a == "--hands") {
      ok = non_negative(o.hands_hz) && o.hands_hz <= 1000;
    } else if (a == "--tracking-gap") {
      // "5,2" gives a gap starting 5 s in and lasting 2 s. Without a comma the length is nullopt,
      // so the value fails.
      const size_t comma = v.find(',');
      const auto at = number(v.substr(0, comma));
      const auto length = comma == std::string::npos ? std::nullopt : number(v.substr(comma + 1));
      ok = at && length && *at >= 0 && *length > 0;
      if (ok) o.tracking_gap_start_s = *at, o.tracking_gap_s = *length;
    } else if (a == "--log-line") {
      o.log_lines.push_back(v);
    } else if (a == "--capture") {
      const auto c = capture(v);
      ok = c.has_value();
      if (ok) o.captures.push_back(*c);
    } else if (a == "--summary-json") {
      o.summary_json = v;
    } else if (a == "--png-dir") {
      o.video.png_dir = v;
    } else if (a == "--png-every") {
      double n = 0;
      // A whole number from 1 to 1000000.
      ok = positive(n) && n == std::floor(n) && n <= 1e6;
      o.video.png_every = static_cast<uint32_t>(n);
    } else if (a == "--dump-hevc") {
      o.video.dump_hevc = v;
    } else if (a == "--depth-dir") {
      o.video.depth_dir = v;
    } else if (a == "--decode-threads") {
      double n = 0;
      // A whole number of threads from 1 to 16.
      ok = positive(n) && n == std::floor(n) && n <= 16;
      o.video.decode_threads = static_cast<uint32_t>(n);
    } else if (a == "--stage-trace") {
      o.video.stage_trace = v;
    } else if (a == "--display-delay") {
      ok = non_negative(o.display_delay_ms) && o.display_delay_ms <= 1000;
    } else {
      return fail("unknown option " + a);
    }
    if (!ok) return fail("bad value for " + a + ": " + v);
  }
  // --help and --version do not stop parsing, so "--help --bogus" still fails with an unknown
  // option.
  return ParseResult{o, {}};
}

}  // namespace headset_sim
