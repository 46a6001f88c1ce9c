// xr-sample streams to headset-sim on a loopback address while hosts at other
// loopback addresses attack every port at once for ten seconds: tracking
// from a stranger, numbers that are not finite (also from the peer's own
// address), a second discovery and a flood of them from 400 addresses,
// client-log and discovery floods, and stalled capture connections. Then a
// headset comes back from another address. Checks: the application keeps
// running with finite views, every streamed frame carries the real client's
// pose, strangers get no answer and no stream, the peer keeps its depth and
// pushes, no log grows by 1 MB, the peer's capture lands, and the headset
// that comes back gets the stream.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <limits>
#include <map>
#include <thread>
#include <vector>

#include "process_runner.h"
#include "protocol/capture_header.h"
#include "protocol/client_connect.h"
#include "protocol/hand_packet.h"
#include "protocol/tracking_packet.h"
#include "protocol/wire_constants.h"
#include "summary_json.h"

namespace qv_e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace protocol = tavsrv::protocol;

constexpr auto kFlood = 10s;
// The headsets use addresses of their own, so that streams of other programs
// on this machine, which use 127.0.0.1, cannot mix with theirs.
constexpr const char* kPeer = "127.0.0.21";
constexpr const char* kGone = "127.0.0.11";

sockaddr_in address_of(const std::string& ip, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  return a;
}

// A UDP socket of an attacking host: bound to its own loopback address.
class Host {
 public:
  explicit Host(const std::string& ip, uint16_t port = 0) : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    const int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    const sockaddr_in local = address_of(ip, port);
    bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) == 0;
    timeval tv{0, 1000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  }
  ~Host() { ::close(fd_); }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  bool bound() const { return bound_; }
  void send(const void* bytes, size_t length, uint16_t port) {
    const sockaddr_in to = address_of("127.0.0.1", port);
    ::sendto(fd_, bytes, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
  }
  // Datagrams waiting, counted and discarded.
  int drain() {
    char buffer[2048];
    int n = 0;
    while (::recv(fd_, buffer, sizeof(buffer), MSG_DONTWAIT) >= 0) ++n;
    return n;
  }

 private:
  int fd_;
  bool bound_ = false;
};

int tcp_connect(const std::string& from_ip, uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in local = address_of(from_ip, 0), to = address_of("127.0.0.1", port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0 ||
      ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The i-th of the many addresses asking for the stream: 127.0.1.1 on.
std::string fmt_ip(int i) { return "127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250); }

std::vector<uint8_t> tracking_bytes(int64_t ts, float x, float y, float z) {
  protocol::TrackingPacket p;
  p.timestamp_ns = ts;
  p.head_position[0] = x;
  p.head_position[1] = y;
  p.head_position[2] = z;
  for (float* fov : {p.left_fov, p.right_fov}) fov[0] = fov[1] = fov[2] = fov[3] = 1.0f;
  p.ipd_m = 0.063f;
  std::vector<uint8_t> bytes(sizeof(p));
  std::memcpy(bytes.data(), &p, sizeof(p));
  return bytes;
}

// Runs body(k) every period until the flood ends.
std::thread paced(std::chrono::microseconds period, std::function<void(uint64_t)> body) {
  return std::thread([period, body = std::move(body)] {
    const auto end = Clock::now() + kFlood;
    auto next = Clock::now();
    for (uint64_t k = 0; Clock::now() < end; ++k) {
      body(k);
      next += period;
      std::this_thread::sleep_until(next);
    }
  });
}

uint64_t size_of(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

// Every log the processes write: server.log, the runtime's logs, and the two
// programs' standard output and error.
std::map<std::string, uint64_t> log_sizes(const fs::path& home, const fs::path& work) {
  std::map<std::string, uint64_t> sizes;
  for (const fs::path& root : {home, work}) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_regular_file() && it->path().extension() == ".log") sizes[it->path().string()] = size_of(it->path());
  }
  return sizes;
}

bool wait_until(std::chrono::seconds patience, const std::function<bool()>& condition) {
  const auto end = Clock::now() + patience;
  while (Clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

class HostileNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = fs::path(QV_E2E_WORK_DIR) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(work_);
    fs::create_directories(work_);
    for (const char* name : {"HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"})
      ASSERT_NE(std::getenv(name), nullptr) << name << " must name the test's own folder";
    home_ = std::getenv("HOME");
    state_ = std::getenv("XDG_STATE_HOME");
    fs::remove_all(state_);
    fs::remove_all(fs::path(std::getenv("XDG_CONFIG_HOME")) / "quorvane");
  }

  std::unique_ptr<ChildProcess> StartSample(int seconds, bool depth, std::vector<std::string> env = {}) {
    std::vector<std::string> args = {"--seconds", std::to_string(seconds), "--frames", "1000000", "--size", "128x128",
                                     "--quiet"};
    if (depth) args.push_back("--depth");
    env.push_back(std::string("XR_RUNTIME_JSON=") + QV_RUNTIME_MANIFEST);
    env.push_back("KEST_FOVEATION=0");
    return std::make_unique<ChildProcess>(QV_XR_SAMPLE, args, env, (work_ / "xr-sample.log").string());
  }

  std::unique_ptr<ChildProcess> StartSim(const std::string& name, const std::string& ip, int seconds,
                                         std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--local-address", ip, "--duration", std::to_string(seconds), "--summary-json",
                                     (work_ / (name + ".json")).string(), "--motion", "yaw", "--no-decode", "--quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<ChildProcess>(QV_HEADSET_SIM, args, std::vector<std::string>{},
                                          (work_ / (name + ".log")).string());
  }

  fs::path StatusFile() const { return fs::path(state_) / "tavrel" / "runtime_status.json"; }
  bool StatusShows(const std::string& ip) const {
    const std::string text = ReadFile(StatusFile().string());
    return text.find("\"client_ip\": \"" + ip + "\"") != std::string::npos &&
           text.find("\"state\": \"streaming\"") != std::string::npos;
  }
  double Number(const std::string& json, const std::vector<std::string>& path) {
    const auto value = NumberAt(json, path);
    EXPECT_TRUE(value.has_value()) << path.back() << " missing in\n" << json;
    return value.value_or(-1.0);
  }

  fs::path work_, home_;
  std::string state_;
};

TEST_F(HostileNetworkTest, AttacksOnEveryPortLeaveThePeerItsStream) {
  for (const char* ip : {kPeer, "127.0.0.3", "127.0.0.4", "127.0.1.1"}) ASSERT_TRUE(Host(ip).bound()) << ip;
  auto sample = StartSample(22, true);
  ASSERT_TRUE(sample->Started());
  // Strangers hold capture connections open before the headset arrives: twenty
  // silent ones and one that trickles a header.
  std::vector<int> stalled;
  ASSERT_TRUE(wait_until(30s, [&] {
    const int fd = tcp_connect("127.0.0.3", protocol::kCapturePort);
    if (fd >= 0) stalled.push_back(fd);
    return fd >= 0;
  }));
  for (int i = 0; i < 19; ++i) stalled.push_back(tcp_connect("127.0.0.3", protocol::kCapturePort));
  const int trickler = tcp_connect("127.0.0.3", protocol::kCapturePort);

  const fs::path capture_file = work_ / "capture.jpg";
  std::ofstream(capture_file, std::ios::binary) << std::string(65536, 'c');
  auto sim = StartSim("peer", kPeer, 18, {"--capture", "left:" + capture_file.string(), "--log-line", "peer ok"});
  ASSERT_TRUE(sim->Started());
  ASSERT_TRUE(wait_until(30s, [&] { return StatusShows(kPeer); })) << ReadFile(StatusFile().string());
  std::this_thread::sleep_for(1s);

  // Ears of a stranger that would be given the stream.
  Host stranger_video("127.0.0.4", protocol::kVideoPort), stranger_depth("127.0.0.4", protocol::kDepthPort),
      stranger_push("127.0.0.4", protocol::kPushPort);
  const auto logs_before = log_sizes(home_, work_);
  std::atomic<int> announces{0};
  std::vector<std::thread> attacks;
  // A stranger streams its own head pose at 90 Hz without discovery.
  attacks.push_back(paced(11111us, [host = std::make_shared<Host>("127.0.0.3")](uint64_t k) {
    const auto bytes = tracking_bytes(int64_t(k) + 1, 5.0f, 5.0f, 5.0f);
    host->send(bytes.data(), bytes.size(), protocol::kTrackingPort);
  }));
  // Numbers that are not finite, from a stranger and from the peer's own address.
  attacks.push_back(paced(20ms, [a = std::make_shared<Host>("127.0.0.6"),
                                 b = std::make_shared<Host>(kPeer)](uint64_t k) {
    const float bad = k % 2 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    const auto bytes = tracking_bytes(int64_t(k) + 7, bad, 1.6f, bad);
    a->send(bytes.data(), bytes.size(), protocol::kTrackingPort);
    b->send(bytes.data(), bytes.size(), protocol::kTrackingPort);
    protocol::HandPacket hand;
    hand.tracked = true;
    hand.positions[0] = {bad, bad, bad};
    const auto hand_bytes = protocol::encode_hand_packet(hand);
    b->send(hand_bytes.data(), hand_bytes.size(), protocol::kHandsPort);
  }));
  // A second discovery, then 400 addresses asking for the stream.
  attacks.push_back(paced(250ms, [&, host = std::make_shared<Host>("127.0.0.4")](uint64_t) {
    const auto connect = protocol::encode_client_connect();
    host->send(connect.data(), connect.size(), protocol::kDiscoveryPort);
    announces += host->drain();
  }));
  attacks.push_back(std::thread([&] {
    std::vector<std::unique_ptr<Host>> hosts;
    for (int i = 0; i < 400; ++i) hosts.push_back(std::make_unique<Host>(fmt_ip(i)));
    const auto connect = protocol::encode_client_connect();
    const auto end = Clock::now() + kFlood;
    while (Clock::now() < end) {
      for (auto& h : hosts) {
        h->send(connect.data(), connect.size(), protocol::kDiscoveryPort);
        announces += h->drain();
      }
      std::this_thread::sleep_for(100ms);
    }
    for (auto& h : hosts) announces += h->drain();
  }));
  // Log floods: long undecodable lines (from the peer's address too), and
  // garbage on the discovery and control ports.
  attacks.push_back(paced(5ms, [a = std::make_shared<Host>(kPeer), b = std::make_shared<Host>("127.0.0.7"),
                                c = std::make_shared<Host>("127.0.0.8")](uint64_t) {
    static const std::vector<uint8_t> junk(8192, 0xFF);
    a->send(junk.data(), junk.size(), protocol::kClientLogPort);
    b->send(junk.data(), junk.size(), protocol::kClientLogPort);
    const uint8_t byte = 0;
    c->send(&byte, 1, protocol::kDiscoveryPort);
    c->send(junk.data(), 64, protocol::kControlPort);
  }));
  // The trickler sends a capture header one byte a second.
  attacks.push_back(paced(1s, [trickler](uint64_t k) {
    static const auto header = protocol::encode_capture_header({0, 9, 8u << 20});
    if (k < header.size()) (void)::send(trickler, &header[k], 1, MSG_NOSIGNAL);
  }));
  // A settings change while the attacks run: only the peer gets the push.
  std::this_thread::sleep_for(2s);
  fs::create_directories(fs::path(std::getenv("XDG_CONFIG_HOME")) / "quorvane");
  std::ofstream(fs::path(std::getenv("XDG_CONFIG_HOME")) / "quorvane" / "config.json") << "{\"plane_m\": 3.5}";
  for (auto& t : attacks) t.join();
  const auto logs_after = log_sizes(home_, work_);
  const int stranger_datagrams = stranger_video.drain() + stranger_depth.drain() + stranger_push.drain();

  const int sim_status = sim->Wait(60s);
  const int sample_status = sample->Wait(60s);
  for (int fd : stalled) ::close(fd);
  ::close(trickler);
  const std::string sample_log = ReadFile((work_ / "xr-sample.log").string());
  const std::string summary = ReadFile((work_ / "peer.json").string());
  ASSERT_EQ(sample_status, 0) << sample_log.substr(sample_log.size() > 4000 ? sample_log.size() - 4000 : 0);
  EXPECT_NE(sample_log.find("xr-sample: views located valid but not finite: 0"), std::string::npos);
  EXPECT_EQ(sim_status, 0) << ReadFile((work_ / "peer.log").string());

  // Every frame was rendered from a pose the peer sent.
  EXPECT_GE(Number(summary, {"video", "frames"}), 100.0) << summary;
  EXPECT_EQ(Number(summary, {"video", "pose_unmatched"}), 0.0) << summary;
  EXPECT_LE(Number(summary, {"video", "pose_error_deg", "p95"}), 2.0) << summary;
  // Strangers got no answer and nothing of the stream; the peer kept depth and pushes.
  EXPECT_EQ(announces.load(), 0);
  EXPECT_EQ(stranger_datagrams, 0);
  EXPECT_GE(Number(summary, {"depth", "images"}), 100.0) << summary;
  EXPECT_GE(Number(summary, {"settings_pushes"}), 1.0) << summary;
  EXPECT_NEAR(Number(summary, {"last_settings", "plane_m"}), 3.5, 1e-4) << summary;
  // No log grew by a megabyte during the flood.
  for (const auto& [path, size] : logs_after) {
    const uint64_t before = logs_before.count(path) ? logs_before.at(path) : 0;
    EXPECT_LT(size - before, 1'000'000u) << path;
    std::printf("log growth during the flood: %s %llu bytes\n", path.c_str(),
                static_cast<unsigned long long>(size - before));
  }
  // The peer's capture landed; the strangers stored nothing.
  const fs::path captures = fs::path(state_) / "quorvane" / "logs" / "captures";
  int landed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(captures, ec), end; !ec && it != end; it.increment(ec)) {
    EXPECT_EQ(size_of(it->path()), 65536u) << it->path();
    ++landed;
  }
  EXPECT_EQ(landed, 1);
}

TEST_F(HostileNetworkTest, AHeadsetThatComesBackFromAnotherAddressGetsTheStream) {
  // Keyframes only when asked for: at a new client and when a silent one returns.
  auto sample = StartSample(26, false, {"KEST_GOP=100000"});
  ASSERT_TRUE(sample->Started());
  auto first = StartSim("first", kGone, 4);
  ASSERT_TRUE(first->Started());
  ASSERT_TRUE(wait_until(30s, [&] { return StatusShows(kGone); })) << ReadFile(StatusFile().string());
  EXPECT_EQ(first->Wait(30s), 0);
  // The first headset is gone; its address now only listens.
  Host old_video(kGone, protocol::kVideoPort), old_depth(kGone, protocol::kDepthPort), old_push(kGone, protocol::kPushPort),
      old_audio(kGone, protocol::kAudioPort);
  ASSERT_TRUE(old_video.bound() && old_depth.bound() && old_push.bound() && old_audio.bound());
  // The headset at the new address drops its tracking for six seconds after three.
  auto second = StartSim("second", "127.0.0.2", 12, {"--tracking-gap", "3,6"});
  ASSERT_TRUE(second->Started());
  ASSERT_TRUE(wait_until(30s, [&] { return StatusShows("127.0.0.2"); })) << ReadFile(StatusFile().string());
  // What was on its way to the old address when the new one took over.
  std::this_thread::sleep_for(300ms);
  for (Host* h : {&old_video, &old_depth, &old_push, &old_audio}) h->drain();
  const auto disconnected = [&] {
    return ReadFile(StatusFile().string()).find("\"client_ip\": \"\"") != std::string::npos;
  };
  // Silent, it shows as disconnected; back, it streams again.
  EXPECT_TRUE(wait_until(10s, disconnected)) << ReadFile(StatusFile().string());
  EXPECT_TRUE(wait_until(10s, [&] { return StatusShows("127.0.0.2"); })) << ReadFile(StatusFile().string());
  EXPECT_EQ(second->Wait(60s), 0) << ReadFile((work_ / "second.log").string());
  EXPECT_TRUE(wait_until(6s, disconnected)) << ReadFile(StatusFile().string());
  std::string to_old;
  for (auto [name, host] : {std::pair{"video", &old_video}, {"depth", &old_depth}, {"push", &old_push},
                            {"audio", &old_audio}})
    if (const int n = host->drain()) to_old += std::string(" ") + name + ":" + std::to_string(n);
  EXPECT_EQ(sample->Wait(60s), 0);

  const std::string summary = ReadFile((work_ / "second.json").string());
  EXPECT_GE(Number(summary, {"video", "frames"}), 60.0) << summary;
  EXPECT_EQ(Number(summary, {"video", "keyframes"}), 2.0) << "one on taking the stream, one on coming back\n" << summary;
  EXPECT_GE(Number(summary, {"video", "frame_interval_ms", "max"}), 1500.0) << "no video while silent\n" << summary;
  EXPECT_EQ(Number(summary, {"video", "reassembly", "units_lost"}), 0.0) << summary;
  EXPECT_EQ(to_old, "") << "the old address got datagrams after the new one took the stream";
}

}  // namespace
}  // namespace qv_e2e
