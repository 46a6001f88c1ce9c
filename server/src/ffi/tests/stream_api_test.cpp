// The C functions' answers that need no client: null handles, the client
// address text and a stream nobody connected to.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "discovery/client_address.h"
#include "tav/tav_stream.h"

namespace {

TEST(StreamApi, NullHandles) {
  EXPECT_EQ(tav_stream_stop(nullptr), nullptr);
  TavFrameMeta meta{};
  EXPECT_EQ(tav_stream_send_frame(nullptr, nullptr, nullptr, 0, 0, 0, 0, &meta), -1);
  const uint8_t depth[4] = {1, 2, 3, 4};
  EXPECT_EQ(tav_stream_send_depth(nullptr, depth, sizeof(depth), 1, 2, 0, 0), 0);
  EXPECT_FALSE(tav_stream_is_connected(nullptr));
  EXPECT_EQ(tav_stream_target_refresh_hz(nullptr), 90u);
}

TEST(StreamApi, ClientAddressNeedsRoomForTheTextAndItsNul) {
  tavsrv::discovery::clear_client_address();
  char buffer[64];
  EXPECT_FALSE(tav_stream_client_ip(buffer, sizeof(buffer))) << "no client yet";
  tavsrv::discovery::publish_client_address(*tavsrv::net::IpAddress::parse("192.168.1.20"));
  std::memset(buffer, 'x', sizeof(buffer));
  EXPECT_FALSE(tav_stream_client_ip(buffer, 9));
  EXPECT_FALSE(tav_stream_client_ip(buffer, 12));
  EXPECT_TRUE(tav_stream_client_ip(buffer, 13));
  EXPECT_STREQ(buffer, "192.168.1.20");
  EXPECT_FALSE(tav_stream_client_ip(nullptr, 13));
  EXPECT_FALSE(tav_stream_client_ip(buffer, 0));
  tavsrv::discovery::clear_client_address();
}

TEST(StreamApi, FramesBeforeAnyClientAreDroppedQuietly) {
  setenv("KEST_TARGET_FPS", "0", 1);
  unsetenv("KEST_POOL_MAX");
  TavStream* s = tav_stream_start(1000, 1000, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(tav_stream_target_refresh_hz(s), 60u);
  EXPECT_FALSE(tav_stream_is_connected(s));
  TavFrameMeta meta{};
  EXPECT_EQ(tav_stream_send_frame(s, nullptr, nullptr, 0, 0, 1, 0, &meta), 0);
  const uint8_t depth[4] = {1, 2, 3, 4};
  EXPECT_EQ(tav_stream_send_depth(s, depth, sizeof(depth), 1, 2, 0, 0), 0);
  EXPECT_STREQ(std::getenv("KEST_POOL_MAX"), "6");
  EXPECT_STREQ(std::getenv("KEST_MAX_FRAME_DELAY"), "4");
  EXPECT_EQ(tav_stream_stop(s), nullptr);
  unsetenv("KEST_TARGET_FPS");
}

// Makes every thread started while it lives fail to start: the default
// stack of new threads is larger than the address space.
class ThreadsCannotStart {
 public:
  ThreadsCannotStart() {
    pthread_getattr_default_np(&saved_);
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    pthread_attr_setstacksize(&huge, std::size_t{1} << 60);
    ok_ = pthread_setattr_default_np(&huge) == 0;
    pthread_attr_destroy(&huge);
  }
  ~ThreadsCannotStart() {
    pthread_setattr_default_np(&saved_);
    pthread_attr_destroy(&saved_);
  }
  bool ok() const { return ok_; }

 private:
  pthread_attr_t saved_;
  bool ok_ = false;
};

TEST(StreamApi, StartGivesNoHandleWhenItsThreadsCannotStart) {
  {
    ThreadsCannotStart no_threads;
    ASSERT_TRUE(no_threads.ok());
    testing::internal::CaptureStderr();
    EXPECT_EQ(tav_stream_start(1000, 1000, 60), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[Server] ffi: tav_stream_start failed"), std::string::npos) << err;
  }
  // Nothing of the failed start holds the ports: a stream starts normally now.
  TavStream* s = tav_stream_start(1000, 1000, 60);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(tav_stream_target_refresh_hz(s), 60u);
  EXPECT_EQ(tav_stream_stop(s), nullptr);
}

}  // namespace
