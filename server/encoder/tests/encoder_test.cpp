/*
 * Runs the C++ Encoder end to end: units delivered to the sink, the sink's lifetime on both
 * successful and failed creation, and a sink that throws. Sink state is held through shared_ptr
 * captures, and weak_ptr watchers then show when the encoder has released its copy of the sink.
 */
#include "tav/encoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

#include "qv/video/pixel_buffer.h"
#include "test_pictures.h"

namespace {

using qv::video::PixelBuffer;

TEST(Encoder, ForwardsUnitsToTheSinkAndDestroysItLast) {
  auto units = std::make_shared<std::atomic<int>>(0);
  auto keyframes = std::make_shared<std::atomic<int>>(0);
  // The watcher expires only when every copy of the captured counter is gone, including the one
  // inside the encoder's sink.
  std::weak_ptr<std::atomic<int>> watch = units;
  auto encoder = tav::Encoder::create(
      128, 64, 60, 10'000'000,
      [units, keyframes](const std::uint8_t* bytes, std::size_t length, bool keyframe, std::uint64_t, std::uint64_t) {
        ASSERT_NE(bytes, nullptr);
        ASSERT_GT(length, 4u);
        units->fetch_add(1);
        if (keyframe) keyframes->fetch_add(1);
      });
  ASSERT_NE(encoder, nullptr);
  for (int i = 0; i < 3; ++i) {
    void* buffer = encoder->dequeue();
    ASSERT_NE(buffer, nullptr);
    qv::video::testing::FillSmoothPattern(static_cast<PixelBuffer*>(buffer), i);
    // Only the first frame forces a keyframe, so at least one keyframe is expected.
    EXPECT_EQ(encoder->encode_pb(buffer, std::uint64_t(i), i == 0, std::uint64_t(i)), 0);
  }
  // A buffer taken from the pool and never encoded must be handed back with release_pb.
  void* unused = encoder->dequeue();
  encoder->release_pb(unused);
  // finish flushes the session, so all three units have reached the sink before the count is read.
  encoder->finish();
  EXPECT_EQ(units->load(), 3);
  EXPECT_GE(keyframes->load(), 1);
  // A null pixel buffer is refused with -1 before anything is submitted.
  EXPECT_EQ(encoder->encode_pb(nullptr, 0, false, 0), -1);
  units.reset();
  EXPECT_FALSE(watch.expired()) << "the encoder's sink still holds its state";
  encoder.reset();
  EXPECT_TRUE(watch.expired()) << "destroying the encoder destroys the sink";
}

TEST(Encoder, FailedCreationDestroysTheSinkAtOnce) {
  auto state = std::make_shared<int>(0);
  std::weak_ptr<int> watch = state;
  // Creation at these dimensions is expected to fail, and the sink must then be freed when the
  // null is returned.
  auto encoder = tav::Encoder::create(7, 7, 60, 10'000'000,
                                      [state](const std::uint8_t*, std::size_t, bool, std::uint64_t, std::uint64_t) {});
  state.reset();
  EXPECT_EQ(encoder, nullptr);
  EXPECT_TRUE(watch.expired());
}

TEST(Encoder, ASinkThatThrowsDoesNotTakeTheEncoderDown) {
  std::atomic<int> calls{0};
  auto encoder = tav::Encoder::create(128, 64, 60, 10'000'000,
                                      [&calls](const std::uint8_t*, std::size_t, bool, std::uint64_t, std::uint64_t) {
                                        ++calls;
                                        // The throw is caught in trampoline, so both frames still
                                        // complete and finish returns.
                                        throw std::runtime_error("sender gone");
                                      });
  ASSERT_NE(encoder, nullptr);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 2; ++i) {
    void* buffer = encoder->dequeue();
    qv::video::testing::FillSmoothPattern(static_cast<PixelBuffer*>(buffer), i);
    ASSERT_EQ(encoder->encode_pb(buffer, std::uint64_t(i), false, std::uint64_t(i)), 0);
  }
  encoder->finish();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(calls.load(), 2);
  EXPECT_NE(log.find("[Server] encoder sink failed: sender gone"), std::string::npos) << log;
}

}  // namespace
