// StreamingServer's mailbox and lifecycle, over a recording stream service
// whose frame sends can be held, so the encode thread's progress is under the
// test's control. Textures are real GPU stand-in textures whose release the
// test observes.
#include <gtest/gtest.h>

#include <qv/gpu/device.h>
#include <qv/gpu/texture.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <optional>
#include <mutex>
#include <thread>
#include <vector>

#include "streaming/gap_diag.h"
#include "streaming/streaming_server.h"

namespace tavrel {
namespace {

using namespace std::chrono_literals;

// One call the service received: the pts, the submit index and the frame metadata it was given.
struct SentFrame {
  int64_t pts;
  uint32_t index;
  TavFrameMeta meta;
};

// Shared between the test and the service the server owns.
struct ServiceLog {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<SentFrame> sent;
  int entered = 0;      // SendFrame calls begun
  // allowed is an absolute count, not an increment. A send with ticket me finishes only while me <
  // allowed, so Allow(1) after one finished send makes the next send block.
  int allowed = 1000;   // SendFrame calls allowed to finish
  int starts = 0, stops = 0;
  bool start_fails = false;

  void Allow(int n) {
    std::lock_guard lock(mutex);
    allowed = n;
    changed.notify_all();
  }
  // Returns false after 10 s without done becoming true, so a test that hangs fails instead of
  // waiting forever.
  bool WaitFor(const std::function<bool()>& done) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, done);
  }
};

class RecordingService final : public StreamService {
 public:
  explicit RecordingService(std::shared_ptr<ServiceLog> log) : log_(std::move(log)) {}
  // A failing start returns before counting, so starts counts only successful starts.
  bool Start(uint32_t, uint32_t, uint32_t) override {
    std::lock_guard lock(log_->mutex);
    if (log_->start_fails) return false;
    ++log_->starts;
    started_ = true;
    return true;
  }
  void Stop() override {
    std::lock_guard lock(log_->mutex);
    ++log_->stops;
    started_ = false;
  }
  bool IsStarted() const override { return started_; }
  // Tickets are taken in order of entry. The notify after entering wakes waits on entered, and the
  // service blocks here, lock released by wait, until its ticket is allowed.
  int32_t SendFrame(void*, void*, uint32_t, uint32_t, int64_t pts, uint32_t index, const TavFrameMeta& meta) override {
    std::unique_lock lock(log_->mutex);
    const int me = log_->entered++;
    log_->changed.notify_all();
    log_->changed.wait(lock, [&] { return me < log_->allowed; });
    log_->sent.push_back({pts, index, meta});
    log_->changed.notify_all();
    return 0;
  }
  int32_t SendDepth(const uint8_t*, size_t, uint16_t, uint16_t, uint64_t, int64_t) override { return 0; }
  bool IsConnected() const override { return false; }
  std::string ClientIp() const override { return {}; }
  uint32_t TargetRefreshHz() const override { return 90; }
  bool WaitEncoderInFlightAtMost(uint32_t, std::chrono::milliseconds) override { return true; }
  int64_t EncoderFramePeriodNs() const override { return 0; }

 private:
  std::shared_ptr<ServiceLog> log_;
  std::atomic<bool> started_{false};
};

// An encoder that codes one frame at a time and takes `encode_time` for
// each: sends queue on its own thread. Records, for every frame handed to
// it, how many frames it still held at that moment (the ones this frame
// waits behind).
class SlowEncoderService final : public StreamService {
 public:
  // The worker starts here and runs for the object's whole life. The destructor sets stopping_
  // under the lock, wakes it and joins it.
  explicit SlowEncoderService(std::chrono::milliseconds encode_time) : encode_time_(encode_time) {
    worker_ = std::thread([this] { Run(); });
  }
  ~SlowEncoderService() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
  }
  bool Start(uint32_t, uint32_t, uint32_t) override { return started_ = true; }
  void Stop() override { started_ = false; }
  bool IsStarted() const override { return started_; }
  // held_ is recorded before the increment, so each entry is the number of frames this one queues
  // behind. SendFrame never blocks.
  int32_t SendFrame(void*, void*, uint32_t, uint32_t, int64_t, uint32_t index, const TavFrameMeta&) override {
    std::lock_guard lock(mutex_);
    waited_behind_.push_back(held_);
    sent_indices_.push_back(index);
    ++held_;
    changed_.notify_all();
    return 0;
  }
  int32_t SendDepth(const uint8_t*, size_t, uint16_t, uint16_t, uint64_t, int64_t) override { return 0; }
  bool IsConnected() const override { return true; }
  std::string ClientIp() const override { return {}; }
  uint32_t TargetRefreshHz() const override { return 90; }
  // The server can wait here until the encoder holds at most `frames`; the result is false on
  // timeout.
  bool WaitEncoderInFlightAtMost(uint32_t frames, std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return held_ <= frames; });
  }
  int64_t EncoderFramePeriodNs() const override { return 0; }

  std::vector<uint32_t> WaitedBehind() {
    std::lock_guard lock(mutex_);
    return waited_behind_;
  }
  std::vector<uint32_t> SentIndices() {
    std::lock_guard lock(mutex_);
    return sent_indices_;
  }

 private:
  // The worker releases one held frame per encode_time. It drops the lock while sleeping so
  // SendFrame and the in-flight waits can proceed meanwhile.
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || held_ > 0; });
      // Stopping is checked before held_, so frames still held at destruction are abandoned rather
      // than waited out.
      if (stopping_) return;
      lock.unlock();
      std::this_thread::sleep_for(encode_time_);
      lock.lock();
      --held_;
      changed_.notify_all();
    }
  }

  const std::chrono::milliseconds encode_time_;
  std::atomic<bool> started_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  uint32_t held_ = 0;
  bool stopping_ = false;
  std::vector<uint32_t> waited_behind_, sent_indices_;
  std::thread worker_;
};

// Each live tracker counts itself in *alive, so a test can see whether the server currently owns
// one.
class CountingTracking final : public TrackingSource {
 public:
  explicit CountingTracking(std::atomic<int>* alive) : alive_(alive) { ++*alive_; }
  ~CountingTracking() override { --*alive_; }
  bool IsReceiving() const override { return false; }
  bool GetPredictedPose(TrackingSample*) override { return false; }
  bool GetLatestPose(TrackingSample*) override { return false; }
  uint64_t GetTrackingSequence() const override { return 0; }
  int64_t GetTrackingTimestamp() const override { return 0; }
  double GetTrackingReceiveAgeMs() const override { return -1.0; }

 private:
  std::atomic<int>* alive_;
};

class StreamingServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = std::make_shared<ServiceLog>();
    server_ = std::make_unique<StreamingServer>(
        GraphicsContext{}, std::make_unique<RecordingService>(log_),
        [this] { return std::make_unique<CountingTracking>(&trackers_alive_); }, StreamingServer::DepthReader{});
  }
  // Allowing every send first lets a send held in RecordingService return, so destroying the
  // server cannot stay blocked on it.
  void TearDown() override {
    log_->Allow(1 << 30);
    server_.reset();
  }

  // An eye image whose texture reports its release into released_[id].
  FrameImageSource Eye(int id) {
    qv::gpu::TextureDescriptor d;
    d.format = qv::gpu::PixelFormat::RGBA8Unorm;
    d.width = 4;
    d.height = 4;
    // 4 x 4 RGBA8 texels need 64 bytes. The texture does not copy them; its release callback frees
    // them and marks the eye released.
    auto* pixels = new uint8_t[64]();
    qv::gpu::Texture* texture = qv::gpu::DefaultDevice()->NewTextureWithBytesNoCopy(d, pixels, 0, [this, id, pixels] {
      delete[] pixels;
      released_[id] = true;
    });
    FrameImageSource source;
    source.texture = AdoptRetained(texture);
    return source;
  }
  // Eye ids are 2 * id and 2 * id + 1, and released_ has 16 flags, so frame ids run from 0 to 7.
  FrameSource Frame(int id, uint64_t source_index) {
    FrameSource frame;
    frame.left = Eye(2 * id);
    frame.right = Eye(2 * id + 1);
    frame.metadata.source_frame_index = source_index;
    return frame;
  }
  bool Released(int id) { return released_[2 * id] && released_[2 * id + 1]; }

  std::shared_ptr<ServiceLog> log_;
  std::atomic<int> trackers_alive_{0};
  std::atomic<bool> released_[16] = {};
  std::unique_ptr<StreamingServer> server_;
};

// A frame submitted before Start never reaches the service and gives its textures back at once.
TEST_F(StreamingServerTest, FrameSubmittedWhileStoppedIsDroppedAndReleased) {
  server_->SendFrame(Frame(0, 7));
  EXPECT_TRUE(Released(0));
  EXPECT_EQ(log_->entered, 0);
}

TEST_F(StreamingServerTest, FailedStartLeavesTheServerStopped) {
  log_->start_fails = true;
  EXPECT_FALSE(server_->Start(64, 64, 90));
  EXPECT_FALSE(server_->HasStreamHandle());
  EXPECT_EQ(server_->GetTrackingReceiver(), nullptr);
  server_->SendFrame(Frame(0, 1));
  EXPECT_TRUE(Released(0));
}

// An incomplete frame is dropped and released, and it is not counted as a replacement.
TEST_F(StreamingServerTest, FrameWithoutRightEyeIsDropped) {
  ASSERT_TRUE(server_->Start(64, 64, 90));
  FrameSource frame = Frame(0, 1);
  frame.right = FrameImageSource{};
  server_->SendFrame(std::move(frame));
  EXPECT_TRUE(Released(0)) << "a dropped frame is released at once";
  EXPECT_EQ(server_->ReplacedCount(), 0u);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(log_->entered, 0);
}

// The mailbox holds one frame. Frame 0 is blocked in the service, frame 1 waits, and frames 2 and
// 3 each replace the waiting one. Only 100 and 103 are sent, with submit indices 0 and 3.
TEST_F(StreamingServerTest, NewerFrameReplacesTheWaitingOneWhileTheEncoderIsBusy) {
  ASSERT_TRUE(server_->Start(64, 64, 90));
  log_->Allow(0);  // the first send blocks inside the service
  server_->SendFrame(Frame(0, 100));
  ASSERT_TRUE(log_->WaitFor([&] { return log_->entered == 1; }));
  server_->SendFrame(Frame(1, 101));  // waits in the mailbox
  server_->SendFrame(Frame(2, 102));  // replaces frame 1
  EXPECT_EQ(server_->ReplacedCount(), 1u);
  EXPECT_TRUE(Released(1)) << "a replaced frame gives its images back at once";
  EXPECT_FALSE(Released(2));
  server_->SendFrame(Frame(3, 103));  // replaces frame 2
  EXPECT_EQ(server_->ReplacedCount(), 2u);
  // What the session reports as the mailbox's drops.
  EXPECT_EQ(server_->MailboxDroppedFrames(), 2u);
  EXPECT_TRUE(Released(2));
  log_->Allow(1 << 30);
  ASSERT_TRUE(log_->WaitFor([&] { return log_->sent.size() == 2; }));
  EXPECT_EQ(server_->TakenCount(), 2u);
  std::lock_guard lock(log_->mutex);
  EXPECT_EQ(log_->sent[0].meta.source_frame_index, 100u);
  EXPECT_EQ(log_->sent[0].index, 0u);
  EXPECT_EQ(log_->sent[1].meta.source_frame_index, 103u);
  EXPECT_EQ(log_->sent[1].index, 3u) << "the submit index counts replaced frames too";
  EXPECT_GE(log_->sent[1].pts, log_->sent[0].pts);
}

// The application submits every 2 ms to an encoder that needs 30 ms a
// frame: with any limit, no frame is handed over while the encoder holds
// more than the limit, the limit is reached, and the frames in between are
// replaced in the mailbox rather than queued.
TEST_F(StreamingServerTest, AFrameNeverWaitsBehindMoreThanTheInFlightLimit) {
  // A new server owning a fresh slow encoder is built for each limit; the tracking factory is null
  // here. Frame ids cycle modulo 8 to stay within the eight frames the fixture can track.
  for (uint32_t limit : {0u, 1u, 2u}) {
    auto service = std::make_unique<SlowEncoderService>(30ms);
    SlowEncoderService* encoder = service.get();
    server_ = std::make_unique<StreamingServer>(GraphicsContext{}, std::move(service), nullptr,
                                                StreamingServer::DepthReader{}, limit);
    ASSERT_TRUE(server_->Start(64, 64, 90));
    constexpr uint32_t kFrames = 120;
    for (uint32_t i = 0; i < kFrames; ++i) {
      server_->SendFrame(Frame(static_cast<int>(i % 8), 1000 + i));
      std::this_thread::sleep_for(2ms);
    }
    server_->Stop();
    const std::vector<uint32_t> waited = encoder->WaitedBehind();
    ASSERT_FALSE(waited.empty()) << "limit " << limit;
    EXPECT_LE(*std::max_element(waited.begin(), waited.end()), limit) << "limit " << limit;
    // Reaching the limit exactly shows frames were handed over as soon as room appeared, so the
    // encoder was never left idle.
    EXPECT_EQ(*std::max_element(waited.begin(), waited.end()), limit) << "the encoder was kept busy, limit " << limit;
    EXPECT_GT(server_->ReplacedCount(), kFrames / 2) << "limit " << limit;
    // Every submitted frame was either sent, replaced or still waiting at the stop.
    const uint64_t accounted = waited.size() + server_->ReplacedCount();
    // Sent plus replaced frames may fall one short of all submitted ones, because at most one
    // frame can still sit in the mailbox at Stop.
    EXPECT_GE(accounted + 1, kFrames) << "limit " << limit;
    EXPECT_LE(accounted, kFrames) << "limit " << limit;
    const std::vector<uint32_t> sent = encoder->SentIndices();
    EXPECT_TRUE(std::is_sorted(sent.begin(), sent.end())) << "limit " << limit;
    // The encoder pointer is not used after this, since the reset destroys the server that owns
    // it.
    server_.reset();
  }
}

TEST(StreamingServerSettings, EncoderInFlightLimitTakesZeroToEight) {
  struct Case {
    std::optional<int64_t> value;
    uint32_t limit;
  } cases[] = {{std::nullopt, 1}, {0, 0}, {1, 1}, {2, 2}, {8, 8}, {9, 1}, {-1, 1}};
  for (const Case& c : cases) EXPECT_EQ(StreamingServer::EncoderInFlightLimitFrom(c.value), c.limit);
}

TEST_F(StreamingServerTest, SentFrameIsReleasedAfterItsSend) {
  ASSERT_TRUE(server_->Start(64, 64, 90));
  server_->SendFrame(Frame(0, 5));
  ASSERT_TRUE(log_->WaitFor([&] { return log_->sent.size() == 1; }));
  // The release may come shortly after the send returns, so the test polls for up to 1 s.
  for (int i = 0; i < 200 && !Released(0); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(Released(0));
  EXPECT_EQ(server_->ReplacedCount(), 0u);
}

// Frame 10 completes. The second Allow(1) leaves ticket 1 blocked, so frame 11 is held inside the
// service while frame 12 waits in the mailbox.
TEST_F(StreamingServerTest, StopWithAFrameInTheMailboxReleasesItUnsent) {
  ASSERT_TRUE(server_->Start(64, 64, 90));
  log_->Allow(1);  // the first send completes, the second would block
  server_->SendFrame(Frame(0, 10));
  ASSERT_TRUE(log_->WaitFor([&] { return log_->sent.size() == 1; }));
  log_->Allow(1);
  server_->SendFrame(Frame(1, 11));  // taken by the worker, held in the service
  ASSERT_TRUE(log_->WaitFor([&] { return log_->entered == 2; }));
  server_->SendFrame(Frame(2, 12));  // stays in the mailbox
  // Stop waits for the held send, so this thread unblocks it after 50 ms; without it Stop would
  // not return.
  std::thread releaser([&] {
    std::this_thread::sleep_for(50ms);
    log_->Allow(1 << 30);
  });
  server_->Stop();
  releaser.join();
  EXPECT_TRUE(Released(2));
  EXPECT_TRUE(Released(1));
  std::lock_guard lock(log_->mutex);
  ASSERT_EQ(log_->sent.size(), 2u) << "the taken frame is sent to completion, the waiting one never";
  EXPECT_EQ(log_->sent[1].meta.source_frame_index, 11u);
  EXPECT_EQ(log_->stops, 1);
}

TEST_F(StreamingServerTest, StartAfterStopBeginsIndexAndPtsAgain) {
  ASSERT_TRUE(server_->Start(64, 64, 90));
  for (int i = 0; i < 3; ++i) {
    server_->SendFrame(Frame(i, 20 + i));
    ASSERT_TRUE(log_->WaitFor([&] { return log_->sent.size() == static_cast<size_t>(i + 1); }));
  }
  std::this_thread::sleep_for(30ms);
  server_->SendFrame(Frame(3, 23));
  ASSERT_TRUE(log_->WaitFor([&] { return log_->sent.size() == 4; }));
  const int64_t late_pts = log_->sent[3].pts;
  // pts is measured from Start: a frame sent after waiting 30 ms carries at least 30,000,000 ns.
  EXPECT_GE(late_pts, 30'000'000);
  server_->Stop();
  // Stop destroys the tracker and the next Start creates a new one, which the alive count shows.
  EXPECT_EQ(trackers_alive_, 0);
  EXPECT_FALSE(server_->HasStreamHandle());
  ASSERT_TRUE(server_->Start(64, 64, 90));
  EXPECT_EQ(trackers_alive_, 1);
  server_->SendFrame(Frame(4, 24));
  ASSERT_TRUE(log_->WaitFor([&] { return log_->sent.size() == 5; }));
  std::lock_guard lock(log_->mutex);
  // After the restart both the submit index and pts begin again from zero.
  EXPECT_EQ(log_->sent[4].index, 0u);
  EXPECT_LT(log_->sent[4].pts, late_pts);
  EXPECT_EQ(log_->starts, 2);
}

// A second Start does not restart the service and a second Stop does not stop it again; only the
// first call of each takes effect.
TEST_F(StreamingServerTest, StopTwiceAndStartTwiceAreHarmless) {
  ASSERT_TRUE(server_->Start(64, 64, 90));
  ASSERT_TRUE(server_->Start(64, 64, 90));
  EXPECT_EQ(log_->starts, 1);
  EXPECT_NE(server_->GetTrackingReceiver(), nullptr);
  server_->Stop();
  server_->Stop();
  EXPECT_EQ(log_->stops, 1);
  EXPECT_EQ(server_->GetTrackingReceiver(), nullptr);
}

TEST_F(StreamingServerTest, ClientNameIsEmptyWithoutAClient) {
  ASSERT_TRUE(server_->Start(64, 64, 90));
  EXPECT_EQ(server_->GetClientName(), "");
  EXPECT_EQ(server_->GetClientIp(), "");
}

TEST(StreamingServerMeta, FrameMetaCopiesTheBlockAndAddsPoseFlagAndJitter) {
  StreamMetadata md;
  md.source_frame_index = 0x1122334455667788ull;
  md.tracking_sequence_used_by_ue = 9;
  md.orientation = {0.1f, 0.2f, 0.3f, 0.9f};
  md.left_tangents = {1.0f, 1.1f, 1.2f, 1.3f};
  md.right_tangents = {1.4f, 1.5f, 1.6f, 0.005f};
  md.jitter_x = 0.25f;
  md.jitter_y = -0.5f;
  md.pose_valid = 1;
  const TavFrameMeta meta = StreamingServer::BuildFrameMeta(md);
  // The first 108 bytes of the metadata block are copied byte for byte into the frame meta.
  EXPECT_EQ(0, std::memcmp(&meta, &md, 108));
  EXPECT_EQ(meta.pose_record_match, 1u);
  EXPECT_FLOAT_EQ(meta.jitter[0], 0.25f);
  EXPECT_FLOAT_EQ(meta.jitter[1], -0.5f);
  const uint8_t zeros[4] = {};
  EXPECT_EQ(0, std::memcmp(meta.reserved0, zeros, 4));
  EXPECT_EQ(0, std::memcmp(meta.reserved1, zeros, 4));
  // One tangent of 0.005 or an invalid pose makes the tangents unusable. pose_valid 0 also clears
  // pose_record_match.
  EXPECT_FALSE(StreamingServer::TangentsUsable(md)) << "one tangent of 0.005 keeps the old fovea axes";
  md.right_tangents[3] = 1.0f;
  EXPECT_TRUE(StreamingServer::TangentsUsable(md));
  md.pose_valid = 0;
  EXPECT_FALSE(StreamingServer::TangentsUsable(md));
  EXPECT_EQ(StreamingServer::BuildFrameMeta(md).pose_record_match, 0u);
}

TEST(StreamingServerMeta, DepthIntervalAndSizeClamp) {
  struct Case {
    std::optional<int64_t> value;
    uint32_t interval, size;
  };
  // The interval is clamped to 1..30 with default 3, and the size to 16..512 with default 128.
  // Zero and negative values take the lower bound.
  const Case cases[] = {{std::nullopt, 3, 128}, {0, 1, 16}, {1, 1, 16}, {8, 8, 16},
                        {100, 30, 100}, {4096, 30, 512}, {-5, 1, 16}};
  for (const Case& c : cases) {
    EXPECT_EQ(StreamingServer::DepthIntervalFrom(c.value), c.interval);
    EXPECT_EQ(StreamingServer::DepthSizeFrom(c.value), c.size);
  }
}

TEST(GapDiagTest, CollectsGapsAndSummarisesOnceASecond) {
  GapDiag diag("test-stage");
  const auto t0 = GapDiag::Clock::now();
  // The first note only sets the reference time; each later note records the milliseconds since
  // the previous one (10, then 60).
  diag.NoteAt(t0, 0, 0, false);
  EXPECT_TRUE(diag.PendingGaps().empty()) << "the first call measures nothing";
  diag.NoteAt(t0 + 10ms, 1, 0, false);
  diag.NoteAt(t0 + 70ms, 2, 0, true);
  ASSERT_EQ(diag.PendingGaps().size(), 2u);
  EXPECT_NEAR(diag.PendingGaps()[0], 10.0, 1e-6);
  EXPECT_NEAR(diag.PendingGaps()[1], 60.0, 1e-6);
  EXPECT_EQ(diag.SummariesLogged(), 0u);
  // By t0 + 1500 ms one summary has been logged and the pending gaps have been cleared.
  diag.NoteAt(t0 + 1500ms, 3, 0, false);
  EXPECT_EQ(diag.SummariesLogged(), 1u);
  EXPECT_TRUE(diag.PendingGaps().empty());
}

}  // namespace
}  // namespace tavrel
