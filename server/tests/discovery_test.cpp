// Handshake on the discovery port: valid and invalid requests, re-announce
// from a new source port, a second client address; announce contents from
// the environment; the server log.
#include <gtest/gtest.h>

#include "diag/diag_log.h"
#include "discovery/client_address.h"
#include "discovery/connection_loop.h"
#include "discovery/foveation_params.h"
#include "loopback_helpers.h"
#include "protocol/byte_io.h"
#include "protocol/client_connect.h"
#include "protocol/depth_fragment.h"
#include "tav/tav_server.h"
#include "test_folders.h"

using namespace tavsrv;
using namespace tavsrv::testing_support;

namespace {

std::vector<uint8_t> connect_of(size_t size) {
  std::vector<uint8_t> bytes(size, 0);
  protocol::store_at<uint32_t>(bytes.data(), 0, protocol::kMagic);
  return bytes;
}

template <typename T>
T* slot_content(discovery::Slot<T>& slot) {
  std::lock_guard lock(slot.mutex);
  return slot.content.get();
}

// Sends one depth image through the depth slot.
bool send_depth(discovery::ConnectionShared& shared, uint64_t source_index) {
  std::lock_guard lock(shared.depth.mutex);
  if (!shared.depth.content) return false;
  const std::vector<uint8_t> image(100, 1);
  return shared.depth.content->send_depth(source_index, 0, 10, 5, image.data(), image.size()).ok();
}

std::optional<uint64_t> depth_source_index(net::UdpSocket& socket) {
  const auto datagram = receive(socket, std::chrono::milliseconds(2000));
  if (!datagram) return std::nullopt;
  const auto view = protocol::parse_depth_fragment(*datagram);
  if (!view) return std::nullopt;
  return view->header.source_frame_index;
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() { unsetenv(name_); }

 private:
  const char* name_;
};

}  // namespace

TEST(Discovery, HandshakeReannounceAndSecondClient) {
  TempHome home;
  discovery::clear_client_address();
  auto shared = std::make_shared<discovery::ConnectionShared>();
  auto depth_first = client_socket(protocol::kDepthPort, "127.0.0.1");
  auto depth_second = client_socket(protocol::kDepthPort, "127.0.0.2");
  {
    discovery::ConnectionThread thread(shared, {3968, 1984, 90});
    auto client = client_socket();
    // Until discovery is bound, requests are lost: repeat the valid one until it is answered.
    std::optional<std::vector<uint8_t>> announce;
    ASSERT_TRUE(eventually([&] {
      send(client, connect_of(20), protocol::kDiscoveryPort);
      announce = receive(client, std::chrono::milliseconds(100));
      return announce.has_value();
    }));
    while (receive(client, std::chrono::milliseconds(300))) {
    }  // answers to the repeats

    // A 19-byte request with the magic is not answered; the 20-byte one after it is, once.
    send(client, connect_of(19), protocol::kDiscoveryPort);
    send(client, connect_of(20), protocol::kDiscoveryPort);
    ASSERT_TRUE(receive(client).has_value());
    EXPECT_FALSE(receive(client, std::chrono::milliseconds(400)).has_value());

    ASSERT_EQ(announce->size(), 64u);
    const auto parsed = protocol::parse_server_announce(*announce);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->width, 3968u);
    EXPECT_EQ(parsed->height, 1984u);
    EXPECT_EQ(parsed->fps, 90u);
    EXPECT_EQ(parsed->byte6, 0);
    EXPECT_EQ(parsed->byte7, 1);
    EXPECT_EQ(parsed->foveation_enabled, 0);
    EXPECT_FLOAT_EQ(parsed->shift[0], 0.4f);
    EXPECT_FLOAT_EQ(parsed->shift[1], 0.1f);
    EXPECT_FLOAT_EQ(parsed->plane_m, 2.5f);

    ASSERT_TRUE(eventually([&] { return slot_content(shared->video) != nullptr && shared->connected.load(); }));
    ASSERT_TRUE(eventually([&] { return slot_content(shared->watcher) != nullptr; }));
    const auto* first_video = slot_content(shared->video);
    const auto* first_watcher = slot_content(shared->watcher);
    EXPECT_TRUE(shared->keyframe_request.exchange(false));
    EXPECT_TRUE(send_depth(*shared, 11));
    EXPECT_EQ(depth_source_index(depth_first), 11u);
    EXPECT_EQ(discovery::client_address(), net::IpAddress::parse("127.0.0.1"));

    // Same address, another source port: answered, one sender, keyframe
    // requested (through the limited path of re-announces).
    auto other_port = client_socket();
    send(other_port, connect_of(32), protocol::kDiscoveryPort);
    ASSERT_TRUE(receive(other_port).has_value());
    ASSERT_TRUE(eventually([&] { return shared->reannounce_keyframe.load(); }));
    EXPECT_EQ(slot_content(shared->video), first_video);
    EXPECT_EQ(slot_content(shared->watcher), first_watcher);

    // A second address, once the first has said nothing for the hold: new
    // video sender in the slot, depth follows at once, new watcher.
    std::this_thread::sleep_for(discovery::kPeerHold + std::chrono::milliseconds(100));
    auto second = client_socket(0, "127.0.0.2");
    send(second, connect_of(20), protocol::kDiscoveryPort);
    ASSERT_TRUE(receive(second).has_value());
    ASSERT_TRUE(eventually([&] { return discovery::client_address() == net::IpAddress::parse("127.0.0.2"); }));
    // The address is the stream's peer before the answer goes out; the senders
    // and the watcher follow right after it, the watcher last.
    ASSERT_TRUE(eventually([&] { return slot_content(shared->watcher) != first_watcher; }));
    EXPECT_NE(slot_content(shared->video), first_video);
    EXPECT_TRUE(send_depth(*shared, 22));
    EXPECT_EQ(depth_source_index(depth_second), 22u);
    EXPECT_FALSE(receive(depth_first, std::chrono::milliseconds(300)).has_value());
  }
  // The thread is joined; the client address outlives the stream.
  EXPECT_TRUE(shared->connected.load());
  EXPECT_TRUE(discovery::client_address().has_value());
  const std::string log = home.server_log();
  EXPECT_NE(log.find("[ServerBuild] client-push: fovea=(0.00,0.00) plane_m=2.50 overfill=1.000 from=127.0.0.1:"),
            std::string::npos);
  EXPECT_NE(log.find("from=127.0.0.2:"), std::string::npos);
  // Port 9943 is free again.
  EXPECT_TRUE(net::bind_reusable_udp(protocol::kDiscoveryPort, net::kReceivePoll).ok());
}

// Sends ClientConnect from socket until it is answered (discovery may still be binding).
bool handshake(net::UdpSocket& socket) {
  return eventually([&] {
    send(socket, connect_of(20), protocol::kDiscoveryPort);
    return receive(socket, std::chrono::milliseconds(100)).has_value();
  });
}

TEST(Discovery, ALivePeerKeepsTheStreamASilentOneLosesItAndComesBack) {
  TempHome home;
  discovery::clear_client_address();
  auto shared = std::make_shared<discovery::ConnectionShared>();
  discovery::ConnectionThread thread(shared, {64, 32, 60});
  const auto first_ip = net::IpAddress::v4_loopback();
  const auto second_ip = *net::IpAddress::parse("127.0.0.2");
  auto first = client_socket();
  ASSERT_TRUE(handshake(first));
  while (receive(first, std::chrono::milliseconds(300))) {
  }
  discovery::note_client_heard(first_ip);  // its tracking arrives

  // While the peer is live, another address gets no answer and changes nothing.
  auto second = client_socket(0, "127.0.0.2");
  const auto* first_video = slot_content(shared->video);
  for (int i = 0; i < 3; ++i) send(second, connect_of(20), protocol::kDiscoveryPort);
  EXPECT_FALSE(receive(second, std::chrono::milliseconds(500)).has_value());
  EXPECT_EQ(discovery::client_address(), first_ip);
  EXPECT_EQ(slot_content(shared->video), first_video);
  EXPECT_NE(home.server_log().find("[Server] discovery: dropped a datagram from 127.0.0.2:"), std::string::npos);
  // The peer itself is still answered.
  send(first, connect_of(20), protocol::kDiscoveryPort);
  EXPECT_TRUE(receive(first).has_value());

  // Silent for longer than the hold: the next ClientConnect takes the stream.
  std::this_thread::sleep_for(discovery::kPeerHold + std::chrono::milliseconds(100));
  ASSERT_TRUE(handshake(second));
  ASSERT_TRUE(eventually([&] { return slot_content(shared->video) != first_video; }));
  EXPECT_EQ(discovery::client_address(), second_ip);
  EXPECT_TRUE(shared->connected.load());
  EXPECT_TRUE(shared->keyframe_request.exchange(false));

  // Heard, then silent: disconnected; heard again: connected, with a keyframe.
  discovery::note_client_heard(second_ip);
  ASSERT_TRUE(eventually([&] { return !shared->connected.load(); }));
  shared->keyframe_request.store(false);
  discovery::note_client_heard(second_ip);
  ASSERT_TRUE(eventually([&] { return shared->connected.load(); }));
  EXPECT_TRUE(shared->keyframe_request.load());
}

// The answered client holds the stream from its answer on, before its first
// tracking, for as long as anything from it keeps coming within the hold.
TEST(Discovery, AnAnsweredPeerHoldsTheStreamBeforeItsTrackingWhileItKeepsTalking) {
  TempHome home;
  discovery::clear_client_address();
  auto shared = std::make_shared<discovery::ConnectionShared>();
  discovery::ConnectionThread thread(shared, {64, 32, 60});
  const auto first_ip = net::IpAddress::v4_loopback();
  auto first = client_socket();
  auto second = client_socket(0, "127.0.0.2");
  ASSERT_TRUE(handshake(first));
  while (receive(first, std::chrono::milliseconds(300))) {
  }
  const auto* first_video = slot_content(shared->video);
  ASSERT_NE(first_video, nullptr);
  // No tracking yet: another address asking at once gets nothing.
  send(second, connect_of(20), protocol::kDiscoveryPort);
  EXPECT_FALSE(receive(second, std::chrono::milliseconds(300)).has_value());
  EXPECT_EQ(discovery::client_address(), first_ip);
  // Re-announces, a keyframe request and hands keep it live past the hold.
  const auto keep_talking_until = std::chrono::steady_clock::now() + discovery::kPeerHold + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < keep_talking_until) {
    send(first, connect_of(20), protocol::kDiscoveryPort);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  send(second, connect_of(20), protocol::kDiscoveryPort);
  EXPECT_FALSE(receive(second, std::chrono::milliseconds(300)).has_value());
  EXPECT_EQ(slot_content(shared->video), first_video);
  // Never tracked, it was never paused: it still gets video.
  EXPECT_TRUE(shared->connected.load());
  EXPECT_FALSE(discovery::client_last_heard().has_value());
  // Silent for the hold: the other address takes the stream.
  std::this_thread::sleep_for(discovery::kPeerHold + std::chrono::milliseconds(100));
  ASSERT_TRUE(handshake(second));
  EXPECT_EQ(discovery::client_address(), net::IpAddress::parse("127.0.0.2"));
}

// A flood of re-announces from the client's own address: one keyframe
// request for the send path to limit, and one line a second with the count
// of those held back.
TEST(Discovery, ReannounceFloodWritesOneLineASecondWithTheCountHeldBack) {
  TempHome home;
  discovery::clear_client_address();
  auto shared = std::make_shared<discovery::ConnectionShared>();
  discovery::ConnectionThread thread(shared, {64, 32, 60});
  auto client = client_socket();
  ASSERT_TRUE(handshake(client));
  while (receive(client, std::chrono::milliseconds(300))) {
  }
  shared->keyframe_request.store(false);
  ::testing::internal::CaptureStdout();
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  int sent = 0;
  while (std::chrono::steady_clock::now() < end) {
    send(client, connect_of(20), protocol::kDiscoveryPort);
    ++sent;
    while (receive(client, std::chrono::milliseconds(0))) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string out = ::testing::internal::GetCapturedStdout();
  size_t lines = 0;
  for (size_t at = out.find("(already connected) — forcing keyframe (kest-D110)"); at != std::string::npos;
       at = out.find("(already connected) — forcing keyframe (kest-D110)", at + 1))
    ++lines;
  EXPECT_GE(sent, 200);
  EXPECT_GE(lines, 1u);
  EXPECT_LE(lines, 2u) << out.substr(0, 4000);
  EXPECT_NE(out.find(" more held back)"), std::string::npos);
  EXPECT_TRUE(shared->reannounce_keyframe.load());
  EXPECT_FALSE(shared->keyframe_request.load()) << "re-announces go through the limited request";
}

TEST(Discovery, FoveationParametersFromEnvironment) {
  {
    ScopedEnv a("KEST_FOVEATION", "0");
    EXPECT_FALSE(discovery::foveation_params_from_env().enabled);
  }
  {
    ScopedEnv a("KEST_FOVEATION", "abc");
    EXPECT_FALSE(discovery::foveation_params_from_env().enabled);
  }
  {
    ScopedEnv a("KEST_FOVEATION", " 1 ");
    EXPECT_TRUE(discovery::foveation_params_from_env().enabled);
  }
  {
    ScopedEnv a("KEST_FOVEATION_SHIFT", "0.2");
    const auto p = discovery::foveation_params_from_env();
    EXPECT_FLOAT_EQ(p.shift[0], 0.2f);
    EXPECT_FLOAT_EQ(p.shift[1], 0.2f);
    EXPECT_FLOAT_EQ(p.edge_ratio[0], 4.0f);
    EXPECT_FLOAT_EQ(p.edge_ratio[1], 5.0f);
  }
  {
    ScopedEnv a("KEST_FOV_RENDER_SCALE", "-3");
    EXPECT_FLOAT_EQ(discovery::foveation_params_from_env().fov_render_scale, -3.0f);
    EXPECT_FLOAT_EQ(tav_fov_render_scale(), -3.0f);
  }
  {
    ScopedEnv a("KEST_FOV_RENDER_SCALE", "wide");
    EXPECT_FLOAT_EQ(tav_fov_render_scale(), 1.0f);
  }
  EXPECT_FLOAT_EQ(tav_fov_render_scale(), 1.0f);
}

TEST(DiagLog, AppendsTimestampedLinesAndSkipsWithoutHome) {
  {
    TempHome home;
    diag::diag_log("first line");
    diag::diag_log("second line");
    const std::string log = home.server_log();
    EXPECT_NE(log.find(" first line\n"), std::string::npos);
    EXPECT_NE(log.find(" second line\n"), std::string::npos);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
  }
  unsetenv("HOME");
  unsetenv("XDG_STATE_HOME");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_TRUE(diag::server_log_path().empty());
  diag::diag_log("nowhere to go");  // must neither fail nor write
}
