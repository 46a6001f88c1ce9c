// headset-sim: the headset client's stand-in for runs on one machine.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "decoding_sink.h"
#include "headset_client.h"
#include "pose_error.h"
#include "quorvane_version.h"
#include "stop_signal.h"
#include "stream_stats.h"
#include "summary.h"

using namespace headset_sim;

int main(int argc, char** argv) {
  // Bad arguments exit with 2 and print the usage text to stderr, before any socket is opened.
  const auto parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) {
    std::fprintf(stderr, "headset-sim: %s\n\n%s", parsed.error.c_str(), usage_text().c_str());
    return 2;
  }
  const SimOptions& options = *parsed.options;
  // Help is checked before version; both exit with 0 without connecting.
  if (options.help) {
    std::printf("%s", usage_text().c_str());
    return 0;
  }
  if (options.version) {
    std::printf("headset-sim %s\n", QUORVANE_VERSION);
    return 0;
  }
  catch_stop_signals();
  try {
    // sent_poses is declared first because stats, pose_at_display, the sink and the client all
    // take it by pointer or reference, so it outlives all of them.
    SentPoseLog sent_poses;
    StreamStats stats(&sent_poses);
    PoseErrorAtDisplay pose_at_display(options.motion, options.display_delay_ms, sent_poses);
    DecodingSink video(options.video, &stats, {},
                       [&pose_at_display](const auto& metadata, auto decoded) {
                         pose_at_display.on_picture_decoded(metadata, decoded);
                       });
    HeadsetClient client(options, video, &sent_poses);
    const auto start = std::chrono::steady_clock::now();
    // The connect wait is the whole run duration: --duration 10 gives 10000 ms for the announce to
    // arrive.
    const auto patience = std::chrono::milliseconds(static_cast<int64_t>(options.duration_s * 1000));
    const bool connected = client.connect(patience);
    if (connected) {
      if (!options.quiet) std::printf("headset-sim: connected to %s\n", options.server.c_str());
      // Without a connection there is no run, but a summary is still built and printed.
      client.run();
    }
    Summary summary;
    // The client's report is taken, then the sink is finished, and only then are the stream
    // statistics snapshotted.
    summary.client = client.finish();
    video.finish();
    summary.stream = stats.snapshot();
    // Pose error is reported only when decoding, because pose_at_display is fed only from the
    // decoded-picture callback.
    if (options.video.decode) {
      summary.decode = video.report();
      summary.pose_at_display = pose_at_display.report();
    }
    // The measured duration starts before connect, so it includes the wait for the announce.
    summary.duration_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s", summary_text(summary).c_str());
    if (!options.summary_json.empty()) {
      std::ofstream json(options.summary_json, std::ios::trunc);
      json << summary_json(summary);
      // One check after writing covers both a failed open and a failed write; the text summary has
      // already been printed by then.
      if (!json) {
        std::fprintf(stderr, "headset-sim: cannot write %s\n", options.summary_json.c_str());
        return 1;
      }
    }
    // Exit code 0 needs both a connection and all receive ports bound.
    return connected && client.receivers_bound() ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
