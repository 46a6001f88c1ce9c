// The C functions' answers that need no client: null handles, the client
// address text, a stream nobody connected to, and starts that fail.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <string>

#include "discovery/client_address.h"
#include "ffi/start_report.h"
#include "protocol/wire_constants.h"
#include "tav/tav_stream.h"

namespace {

TEST(StreamApi, NullHandles) {
  EXPECT_EQ(tav_stream_stop(nullptr), nullptr);
  TavFrameMeta meta{};
  // Each null-handle call gives its own fixed answer: null from stop, -1 from send_frame, 0 from
  // send_depth, not connected, and 90 Hz.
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
  // The 'x' fill makes the string check below hold only if a NUL was written.
  std::memset(buffer, 'x', sizeof(buffer));
  EXPECT_FALSE(tav_stream_client_ip(buffer, 9));
  EXPECT_FALSE(tav_stream_client_ip(buffer, 12));
  EXPECT_TRUE(tav_stream_client_ip(buffer, 13));
  EXPECT_STREQ(buffer, "192.168.1.20");
  EXPECT_FALSE(tav_stream_client_ip(nullptr, 13));
  EXPECT_FALSE(tav_stream_client_ip(buffer, 0));
  // The client address is shared by the process, so it is cleared for the tests after this one.
  tavsrv::discovery::clear_client_address();
}

TEST(StreamApi, FramesBeforeAnyClientAreDroppedQuietly) {
  // Target fps 0 with a refresh of 0 makes the stream fall back to 60.
  setenv("KEST_TARGET_FPS", "0", 1);
  unsetenv("KEST_POOL_MAX");
  TavStream* s = tav_stream_start(1000, 1000, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(tav_stream_target_refresh_hz(s), 60u);
  EXPECT_FALSE(tav_stream_is_connected(s));
  TavFrameMeta meta{};
  // With no client, a frame is accepted and quietly dropped with a result of 0.
  EXPECT_EQ(tav_stream_send_frame(s, nullptr, nullptr, 0, 0, 1, 0, &meta), 0);
  const uint8_t depth[4] = {1, 2, 3, 4};
  EXPECT_EQ(tav_stream_send_depth(s, depth, sizeof(depth), 1, 2, 0, 0), 0);
  // After the start, KEST_POOL_MAX reads 6 even though it was unset before, and
  // KEST_MAX_FRAME_DELAY reads 4.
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
    // A 2^60-byte stack cannot be mapped, so each thread created with the default attributes fails
    // to start.
    pthread_attr_setstacksize(&huge, std::size_t{1} << 60);
    // ok_ is true only if the default was actually replaced.
    ok_ = pthread_setattr_default_np(&huge) == 0;
    pthread_attr_destroy(&huge);
  }
  ~ThreadsCannotStart() {
    // Restores the saved default so later threads start normally.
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
    // The failed start leaves a line on stderr besides returning null.
    EXPECT_NE(err.find("[Server] ffi: tav_stream_start failed"), std::string::npos) << err;
  }
  // Nothing of the failed start holds the ports: a stream starts normally now.
  TavStream* s = tav_stream_start(1000, 1000, 60);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(tav_stream_target_refresh_hz(s), 60u);
  EXPECT_EQ(tav_stream_stop(s), nullptr);
}

// Holds a UDP port on every interface the way another program would:
// without SO_REUSEADDR, so that nobody else can bind it.
class PortHolder {
 public:
  explicit PortHolder(uint16_t port) : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    // held_ is false when the bind fails, for instance when the port is already bound.
    held_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) == 0;
  }
  ~PortHolder() { ::close(fd_); }
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

size_t lines_in(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

std::string start_failure() {
  char buffer[256];
  std::memset(buffer, 'x', sizeof(buffer));
  // The buffer is prefilled with 'x', so the expected none: holds only if the call leaves an empty
  // string even when it reports no failure.
  return tav_stream_start_failure(buffer, sizeof(buffer)) ? std::string(buffer) : std::string("none:") + buffer;
}

TEST(StreamApi, AStartThatKeepsFailingSaysSoOncePerQuietPeriodAndKeepsItsReason) {
  // Failures are kept process-wide, so each test clears them first.
  tavsrv::ffi::reset_start_failures();
  EXPECT_EQ(start_failure(), "none:") << "nothing failed yet";
  {
    // Holding the discovery port makes every start fail at its bind.
    PortHolder holder(tavsrv::protocol::kDiscoveryPort);
    ASSERT_TRUE(holder.held());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 50; ++i) EXPECT_EQ(tav_stream_start(640, 480, 60), nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // The first failure is written whole; the 49 after it, within ten seconds, not at all.
    EXPECT_EQ(lines_in(out), 2u) << out;
    // The stdout lines come from the first attempt; later ones, inside the quiet period, write
    // nothing.
    EXPECT_NE(out.find("[Server] ffi start: 640x480 per-eye"), std::string::npos) << out;
    EXPECT_EQ(lines_in(err), 1u) << err;
    EXPECT_NE(err.find("[Server] ffi: discovery bind failed: Address already in use"), std::string::npos) << err;
    EXPECT_EQ(start_failure(), "the discovery port 9943 could not be bound on 0.0.0.0: Address already in use");
    char small[12];
    EXPECT_TRUE(tav_stream_start_failure(small, sizeof(small)));
    // A 12-byte buffer takes 11 characters and the NUL.
    EXPECT_STREQ(small, "the discove") << "cut to fit, NUL-terminated";
    EXPECT_FALSE(tav_stream_start_failure(nullptr, 10));
  }
  // Once the port is free the start works, says its lines and forgets the failure.
  testing::internal::CaptureStdout();
  TavStream* s = tav_stream_start(640, 480, 60);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_NE(s, nullptr);
  EXPECT_NE(out.find("[ServerBuild] kest-2e-prep-ffi-stream"), std::string::npos) << out;
  // The successful start cleared the failure kept before.
  EXPECT_EQ(start_failure(), "none:");
  EXPECT_EQ(tav_stream_stop(s), nullptr);
}

TEST(StartReport, FailuresAreWrittenOncePerQuietPeriodWithACountOfTheOthers) {
  using namespace std::chrono_literals;
  tavsrv::ffi::reset_start_failures();
  // Times are offsets from t0; the quiet period is 10 s from the last written failure.
  const auto t0 = tavsrv::ffi::StartReport::Clock::now();
  struct Attempt {
    std::chrono::milliseconds at;
    bool written;
    const char* summary;  // the count line that follows, if any
  };
  const Attempt attempts[] = {
      {0ms, true, nullptr},
      {1000ms, false, nullptr},
      {9999ms, false, nullptr},
      {10000ms, true, "[Server] ffi: 2 more failed stream starts not shown in the last 10 s"},
      {10500ms, false, nullptr},
      {20000ms, true, "[Server] ffi: 1 more failed stream starts not shown in the last 10 s"},
      {30000ms, true, nullptr},
  };
  for (const Attempt& a : attempts) {
    // A new report per attempt, yet suppression carries over, so the quiet-period state outlives
    // each report, hence the reset before and after.
    tavsrv::ffi::StartReport report;
    // Capture starts after complain, so complain itself writes nothing; failed decides whether the
    // line goes to stderr.
    report.complain("[Server] ffi: discovery bind failed: busy");
    testing::internal::CaptureStderr();
    report.failed("busy at " + std::to_string(a.at.count()), t0 + a.at);
    const std::string err = testing::internal::GetCapturedStderr();
    std::string expected = a.written ? "[Server] ffi: discovery bind failed: busy\n" : "";
    if (a.summary) expected += std::string(a.summary) + "\n";
    EXPECT_EQ(err, expected) << "at " << a.at.count() << " ms";
    // The latest reason is kept whether or not its line was written.
    EXPECT_EQ(tavsrv::ffi::last_start_failure().value_or(""), "busy at " + std::to_string(a.at.count()));
  }
  tavsrv::ffi::reset_start_failures();
}

}  // namespace
