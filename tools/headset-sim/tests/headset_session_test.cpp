// headset-sim's client against the real server parts on loopback: the
// handshake, tracking, video and depth through the senders the connection
// loop installs, settings, haptics, audio and keyframe requests.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "control/control_receiver.h"
#include "discovery/connection_loop.h"
#include "headset_client.h"
#include "stream_stats.h"
#include "tav/tav_server.h"

using namespace headset_sim;
using namespace tavsrv;

namespace {

// The client calls this sink while the test thread polls it, so one mutex guards both lists and
// the stats.
class RecordingSink final : public AccessUnitSink {
 public:
  void on_video_unit(const VideoUnit& unit) override {
    std::lock_guard lock(mutex);
    video.push_back(unit);
    stats.on_video_unit(unit);
  }
  void on_depth_unit(const DepthUnit& unit) override {
    std::lock_guard lock(mutex);
    depth.push_back(unit);
  }
  // This is polled from eventually's condition, so it takes the same lock as the callbacks.
  size_t video_count() {
    std::lock_guard lock(mutex);
    return video.size();
  }
  std::mutex mutex;
  std::vector<VideoUnit> video;
  std::vector<DepthUnit> depth;
  StreamStats stats;
};

// Polls every 5 ms for up to 5 s. It checks once more after the deadline, so a condition that
// became true during the last sleep still counts.
bool eventually(const std::function<bool()>& condition) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

}  // namespace

TEST(HeadsetSession, EndToEndOverLoopback) {
  // The server side is started here: the connection loop announcing 2048x1024 (the report's width
  // is checked against this), the tracking receiver and the control receiver.
  auto shared = std::make_shared<discovery::ConnectionShared>();
  discovery::ConnectionThread connection(shared, {2048, 1024, 90});
  TavTracking* tracking = tav_tracking_start();
  auto control = control::spawn_receiver();

  SimOptions options;
  options.duration_s = 0.5;
  options.tracking_hz = 200;
  options.quiet = true;
  options.idr_every_s = 0.2;
  RecordingSink sink;
  HeadsetClient client(options, sink);
  ASSERT_TRUE(client.receivers_bound());
  ASSERT_TRUE(client.connect(std::chrono::seconds(5)));

  std::unique_ptr<transport::VideoSender> video;
  // The connection loop installs the video sender in the shared state after the handshake. Moving
  // it out leaves the shared slot empty, and the loop repeats until a sender has been taken.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(shared->video.mutex);
    video = std::move(shared->video.content);
    return video != nullptr;
  }));

  client.run();  // tracking at 200 Hz and keyframe requests for half a second
  uint64_t packets = 0;
  // A return of 1 means metadata was read. At 200 Hz for half a second, more than 10 packets must
  // have arrived.
  ASSERT_EQ(tav_tracking_metadata(tracking, &packets, nullptr, nullptr), 1);
  EXPECT_GT(packets, 10u);
  // With idr_every_s at 0.2, the client sends keyframe requests during run, and the control
  // receiver must have one.
  EXPECT_TRUE(control.take_idr_request());

  std::vector<std::vector<uint8_t>> units;
  for (int i = 0; i < 5; ++i) {
    // Each unit is 100 KiB plus i bytes, filled with k*(i+3), so the five units differ in both
    // length and content.
    std::vector<uint8_t> unit(100 * 1024 + i);
    for (size_t k = 0; k < unit.size(); ++k) unit[k] = static_cast<uint8_t>(k * (i + 3));
    protocol::FrameMetadata meta;
    meta.source_frame_index = 100 + i;
    meta.pose_record_match = 1;
    // Unit 0 is the only keyframe, and each pts is 1000*i; the receiving side checks both below.
    ASSERT_TRUE(video->send_access_unit(unit.data(), unit.size(), i == 0, 1000 * i, meta).ok());
    units.push_back(std::move(unit));
  }
  {
    // The depth sender lives under its own mutex in the shared state. The image is 96x48 at 2
    // bytes a pixel.
    std::lock_guard lock(shared->depth.mutex);
    ASSERT_TRUE(shared->depth.content);
    std::vector<uint8_t> image(2 * 96 * 48, 7);
    ASSERT_TRUE(shared->depth.content->send_depth(104, 4000, 96, 48, image.data(), image.size()).ok());
  }
  ASSERT_TRUE(tav_haptics(0, 0.5f, 20.0f, 120.0f));
  std::vector<int16_t> audio(480 * 2, 3);
  ASSERT_EQ(tav_audio_push(audio.data(), 480, 48000, 2), 1);
  ASSERT_TRUE(eventually([&] { return sink.video_count() == 5; }));
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(sink.mutex);
    return sink.depth.size() == 1;
  }));
  // Haptics and audio give the test nothing to wait on, so a fixed pause comes before finish.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the push and audio datagrams
  const ClientReport report = client.finish();

  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(sink.video[i].bytes, units[i]);
    EXPECT_EQ(sink.video[i].metadata.source_frame_index, 100u + i);
    EXPECT_EQ(sink.video[i].keyframe, i == 0);
    EXPECT_EQ(sink.video[i].pts, 1000 * i);
  }
  EXPECT_EQ(sink.depth[0].source_frame_index, 104u);
  EXPECT_EQ(sink.depth[0].width, 96);
  ASSERT_TRUE(report.announce.has_value());
  EXPECT_EQ(report.announce->width, 2048u);
  EXPECT_EQ(report.video.units_lost, 0u);
  EXPECT_EQ(report.counts.haptic_commands, 1u);
  EXPECT_EQ(report.counts.audio_packets, 2u);
  EXPECT_EQ(report.counts.audio_frames, 480u);
  EXPECT_GT(report.counts.idr_requests_sent, 0u);
  // The stream stats counted one keyframe, matching unit 0.
  EXPECT_EQ(sink.stats.snapshot().keyframes, 1u);
  tav_tracking_stop(tracking);
}
