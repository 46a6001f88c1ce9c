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
#include "protocol/video_fragment.h"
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
  // One datagram within the 1 ms receive timeout; -1 when none came.
  ssize_t receive(void* buffer, size_t capacity) { return ::recv(fd_, buffer, capacity, 0); }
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

// Counts, on its own thread, the video a host is given: datagrams, units
// (their first fragments) and keyframes.
class VideoEar {
 public:
  explicit VideoEar(const std::string& ip) : host_(ip, protocol::kVideoPort), thread_([this] { Run(); }) {}
  ~VideoEar() {
    stop_ = true;
    thread_.join();
  }
  bool bound() const { return host_.bound(); }
  uint64_t datagrams() const { return datagrams_; }
  uint64_t units() const { return units_; }
  uint64_t keyframes() const { return keyframes_; }

 private:
  void Run() {
    std::vector<uint8_t> buffer(65536);
    while (!stop_) {
      const ssize_t n = host_.receive(buffer.data(), buffer.size());
      if (n < 0) continue;
      ++datagrams_;
      const auto fragment = protocol::parse_video_fragment(std::span(buffer.data(), size_t(n)));
      if (!fragment || fragment->header.fragment_index != 0) continue;
      ++units_;
      if (fragment->header.flags & protocol::kVideoFlagKeyframe) ++keyframes_;
    }
  }

  Host host_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> datagrams_{0}, units_{0}, keyframes_{0};
  std::thread thread_;
};

// Lines of text that hold needle.
int count_lines(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// Lines of text that begin with prefix: a line a value forged into a log.
int lines_beginning(const std::string& text, const std::string& prefix) {
  int n = text.rfind(prefix, 0) == 0 ? 1 : 0;
  return n + count_lines(text, "\n" + prefix);
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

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

  std::string SampleLog() const { return ReadFile((work_ / "xr-sample.log").string()); }
  fs::path LogsFolder() const { return fs::path(state_) / "quorvane" / "logs"; }
  std::string ServerLog() const { return ReadFile((LogsFolder() / "server.log").string()); }
  std::string RuntimeLog() const { return ReadFile((LogsFolder() / "runtime.log").string()); }
  fs::path ConfigJson() const { return fs::path(std::getenv("XDG_CONFIG_HOME")) / "quorvane" / "config.json"; }
  uint64_t LogBytes() const {
    uint64_t total = 0;
    for (const auto& [path, size] : log_sizes(home_, work_)) total += size;
    return total;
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
  // Runs on after the headset leaves, for the strangers' ears' control.
  auto sample = StartSample(26, true);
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

  // Ears of a stranger that would be given the stream, and of every other
  // address but the peer's, whose own sockets are bound to it alone.
  Host stranger_video("127.0.0.4", protocol::kVideoPort), stranger_depth("127.0.0.4", protocol::kDepthPort),
      stranger_push("127.0.0.4", protocol::kPushPort), other_video("0.0.0.0", protocol::kVideoPort),
      other_depth("0.0.0.0", protocol::kDepthPort), other_push("0.0.0.0", protocol::kPushPort);
  for (Host* ear : {&stranger_video, &stranger_depth, &stranger_push, &other_video, &other_depth, &other_push})
    ASSERT_TRUE(ear->bound());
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
  const int other_datagrams = other_video.drain() + other_depth.drain() + other_push.drain();

  const int sim_status = sim->Wait(60s);
  // Control: the same ears hear the stream once a stranger holds it. With the
  // headset gone and its hold over, 127.0.0.4 asks, and is given video, depth
  // and the pushes of settings changes.
  std::map<Host*, int> heard;
  Host asker("127.0.0.4");
  const auto connect = protocol::encode_client_connect();
  int change = 0;
  const auto control_start = Clock::now();
  const bool stranger_heard = wait_until(10s, [&] {
    asker.send(connect.data(), connect.size(), protocol::kDiscoveryPort);
    if (asker.drain() > 0 && ++change % 10 == 1)
      std::ofstream(ConfigJson()) << "{\"plane_m\": " << 2.0 + change / 10 << "}";
    for (Host* ear : {&stranger_video, &stranger_depth, &stranger_push}) heard[ear] += ear->drain();
    return heard[&stranger_video] > 0 && heard[&stranger_depth] > 0 && heard[&stranger_push] > 0;
  });
  EXPECT_TRUE(stranger_heard) << "video " << heard[&stranger_video] << ", depth " << heard[&stranger_depth]
                              << ", pushes " << heard[&stranger_push] << ": these ears cannot hear a stream";
  std::printf("strangers' ears: %d datagrams during the flood, %d elsewhere; given the stream after the headset left "
              "(%.1f s later): video %d, depth %d, pushes %d\n",
              stranger_datagrams, other_datagrams, seconds_since(control_start), heard[&stranger_video],
              heard[&stranger_depth], heard[&stranger_push]);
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
  EXPECT_EQ(other_datagrams, 0);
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


// Floods that start before the headset connects and while it connects: a
// stranger asks first and then stays silent; 400 addresses ask for the
// stream from the moment the headset is answered, before its tracking starts
// (4 s in, its hands at once); one more stranger asks 0.3 s after the answer,
// as measured from another host; then the headset's own address re-announces
// 1000 times a second.
TEST_F(HostileNetworkTest, ConnectFloodsBeforeAndWhileTheHeadsetConnectsLeaveItTheStream) {
  constexpr const char* kEarly = "127.0.0.31";
  constexpr const char* kLate = "127.0.0.32";
  for (const char* ip : {kPeer, kEarly, kLate, "127.0.1.1"}) ASSERT_TRUE(Host(ip).bound()) << ip;
  // Keyframes only when forced.
  auto sample = StartSample(34, false, {"KEST_GOP=100000"});
  ASSERT_TRUE(sample->Started());
  VideoEar early_video(kEarly), late_video(kLate), flood_video("0.0.0.0");
  ASSERT_TRUE(early_video.bound() && late_video.bound() && flood_video.bound());
  const auto connect = protocol::encode_client_connect();

  // The stranger asks until it is answered once, then says nothing.
  Host early(kEarly);
  ASSERT_TRUE(wait_until(30s, [&] {
    early.send(connect.data(), connect.size(), protocol::kDiscoveryPort);
    std::this_thread::sleep_for(100ms);
    return early.drain() > 0;
  }));
  const auto early_answered = Clock::now();
  auto sim = StartSim("peer", kPeer, 22, {"--tracking-gap", "0,4", "--hands", "20"});
  ASSERT_TRUE(sim->Started());
  const std::string peer_connected = std::string("[Server] ffi: client ") + kPeer + ":";
  ASSERT_TRUE(wait_until(30s, [&] { return SampleLog().find(peer_connected) != std::string::npos; })) << SampleLog();
  const double takeover_s = seconds_since(early_answered);
  const auto peer_answered = Clock::now();

  // From the answer on: 400 addresses ask ten times a second for eight
  // seconds; one more stranger asks once, 0.3 s in.
  std::atomic<int> flood_answers{0};
  std::thread flood([&] {
    std::vector<std::unique_ptr<Host>> hosts;
    for (int i = 0; i < 400; ++i) hosts.push_back(std::make_unique<Host>(fmt_ip(i)));
    const auto end = Clock::now() + 8s;
    while (Clock::now() < end) {
      for (auto& h : hosts) {
        h->send(connect.data(), connect.size(), protocol::kDiscoveryPort);
        flood_answers += h->drain();
      }
      std::this_thread::sleep_for(100ms);
    }
    for (auto& h : hosts) flood_answers += h->drain();
  });
  std::this_thread::sleep_until(peer_answered + 300ms);
  Host late(kLate);
  late.send(connect.data(), connect.size(), protocol::kDiscoveryPort);
  flood.join();
  const int late_answers = late.drain();
  const uint64_t early_units = early_video.units(), late_units = late_video.units(), flood_units = flood_video.units();
  const int takeovers = count_lines(SampleLog(), "[Server] ffi: client ");

  // The headset's own address re-announces 1000 times a second for three
  // seconds (the headset itself asked only until it was answered).
  const uint64_t log_bytes_before = LogBytes();
  {
    Host own(kPeer);
    const auto end = Clock::now() + 3s;
    for (auto next = Clock::now(); Clock::now() < end; next += 1ms) {
      own.send(connect.data(), connect.size(), protocol::kDiscoveryPort);
      own.drain();
      std::this_thread::sleep_until(next);
    }
  }
  std::this_thread::sleep_for(500ms);
  const uint64_t reannounce_log_bytes = LogBytes() - log_bytes_before;

  EXPECT_EQ(sim->Wait(60s), 0) << ReadFile((work_ / "peer.log").string());
  EXPECT_EQ(sample->Wait(60s), 0);
  // The sample's output reaches its file in blocks: counted once it has ended.
  const int reannounce_lines = count_lines(SampleLog(), "(already connected) — forcing keyframe");
  const std::string summary = ReadFile((work_ / "peer.json").string());
  const double peer_units = Number(summary, {"video", "frames"});
  const double peer_keyframes = Number(summary, {"video", "keyframes"});
  std::printf("connect floods: the headset took the stream %.2f s after the silent stranger was answered\n",
              takeover_s);
  std::printf("connect floods: video units to the silent stranger %llu, to the stranger 0.3 s after the headset %llu "
              "(answers %d), to the 400 flooding addresses %llu (answers %d); clients connected %d\n",
              static_cast<unsigned long long>(early_units), static_cast<unsigned long long>(late_units), late_answers,
              static_cast<unsigned long long>(flood_units), flood_answers.load(), takeovers);
  std::printf("connect floods: the headset got %.0f video units, %.0f keyframes\n", peer_units, peer_keyframes);
  std::printf("re-announce flood (3 s at 1000/s): %d re-announce lines, %llu log bytes (written by then)\n", reannounce_lines,
              static_cast<unsigned long long>(reannounce_log_bytes));

  // The silent stranger held the stream for the hold time only.
  EXPECT_GE(takeover_s, 1.5);
  EXPECT_LE(takeover_s, 4.0);
  // Nobody took the stream from the answered headset before its tracking began.
  EXPECT_EQ(late_answers, 0);
  EXPECT_EQ(late_units, 0u);
  EXPECT_EQ(flood_answers.load(), 0);
  EXPECT_EQ(flood_units, 0u);
  EXPECT_EQ(takeovers, 2) << "the silent stranger, then the headset";
  EXPECT_GE(peer_units, 100.0) << summary;
  EXPECT_EQ(Number(summary, {"video", "reassembly", "units_lost"}), 0.0) << summary;
  // Three seconds of re-announces: at most one keyframe per 100 ms, one line a second.
  EXPECT_LE(peer_keyframes, 2.0 + 30.0 + 2.0) << summary;
  EXPECT_LE(reannounce_lines, 5);
}

// Hostile files and channels from the peer itself: a config.json value with
// a line break, config.json and the TOML file far above 1 MiB, four silent
// capture connections from the peer's address, and a client-log datagram
// longer than 8192 bytes.
TEST_F(HostileNetworkTest, HostileFilesAndSilentCaptureConnectionsFromThePeer) {
  for (const char* ip : {kPeer}) ASSERT_TRUE(Host(ip).bound()) << ip;
  fs::create_directories(ConfigJson().parent_path());
  std::ofstream(ConfigJson()) << "{\"plane_m\": \"3.0\", \"link_profile\": \"wifi\n[kest] forged line\"}";
  const fs::path toml = fs::path(std::getenv("XDG_CONFIG_HOME")) / "tavrel" / "tavrel-runtime.toml";
  fs::create_directories(toml.parent_path());
  {
    std::ofstream out(toml);
    for (int i = 0; i < 40000; ++i) out << "# padding line of a configuration file far above one mebibyte ....\n";
  }
  auto sample = StartSample(30, false);
  ASSERT_TRUE(sample->Started());
  ASSERT_TRUE(wait_until(30s, [&] { return SampleLog().find("[Server] discovery (kest-3a-discdiag)") != std::string::npos; }))
      << SampleLog();
  // config.json grows to 50 MB while the stream waits for its headset.
  {
    std::ofstream out(ConfigJson().string() + ".new");
    out << "{\"plane_m\": \"9.0\", \"pad\": \"" << std::string(50u << 20, 'x') << "\"}";
  }
  fs::rename(ConfigJson().string() + ".new", ConfigJson());
  std::this_thread::sleep_for(1s);
  auto sim = StartSim("peer", kPeer, 16);
  ASSERT_TRUE(sim->Started());
  ASSERT_TRUE(wait_until(30s, [&] { return StatusShows(kPeer); })) << ReadFile(StatusFile().string());

  // Four silent capture connections from the peer's address, then its real upload.
  std::vector<int> silent;
  for (int i = 0; i < 4; ++i) silent.push_back(tcp_connect(kPeer, protocol::kCapturePort));
  std::this_thread::sleep_for(500ms);
  const auto upload_start = Clock::now();
  const int upload = tcp_connect(kPeer, protocol::kCapturePort);
  ASSERT_GE(upload, 0);
  const std::vector<uint8_t> payload(65536, 'c');
  const auto header = protocol::encode_capture_header({0, 77, static_cast<uint32_t>(payload.size())});
  (void)::send(upload, header.data(), header.size(), MSG_NOSIGNAL);
  (void)::send(upload, payload.data(), payload.size(), MSG_NOSIGNAL);
  const fs::path captures = LogsFolder() / "captures";
  const auto landed = [&] {
    int n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(captures, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename().string().find("_000077_") != std::string::npos) ++n;
    return n;
  };
  wait_until(8s, [&] { return landed() > 0; });
  const double upload_s = seconds_since(upload_start);
  const int uploads_landed = landed();
  ::close(upload);
  for (int fd : silent)
    if (fd >= 0) ::close(fd);

  // A client-log datagram of 9000 bytes.
  {
    Host peer_log(kPeer);
    std::string line = "long-line-marker ";
    line.resize(9000, 'a');
    peer_log.send(line.data(), line.size(), protocol::kClientLogPort);
  }
  std::this_thread::sleep_for(1s);

  EXPECT_EQ(sim->Wait(60s), 0) << ReadFile((work_ / "peer.log").string());
  EXPECT_EQ(sample->Wait(60s), 0);
  const std::string summary = ReadFile((work_ / "peer.json").string());
  const std::string server_log = ServerLog(), runtime_log = RuntimeLog(), sample_log = SampleLog();
  const int forged = lines_beginning(runtime_log + "\n" + server_log + "\n" + sample_log, "[kest] forged line");
  const int long_lines = count_lines(server_log, "long-line-marker aaaa");
  const size_t long_at = server_log.find("long-line-marker");
  const size_t long_length = long_at == std::string::npos ? 0 : server_log.find('\n', long_at) - long_at;
  const int refusals = count_lines(runtime_log + server_log + sample_log, "larger than 1 MiB");
  const double connect_ms = Number(summary, {"connect_ms"});
  const double announced_plane = Number(summary, {"stream", "plane_m"});
  const double peer_units = Number(summary, {"video", "frames"});
  std::printf("hostile files: forged log lines %d; refusal lines %d; connect %.1f ms with a 50 MB config.json, "
              "announced plane_m %.2f, %.0f video units\n",
              forged, refusals, connect_ms, announced_plane, peer_units);
  std::printf("capture slots: the upload behind four silent connections landed %d time(s), %.2f s after it began\n",
              uploads_landed, upload_s);
  std::printf("client log: a 9000-byte datagram gave %d line(s) of %zu bytes\n", long_lines, long_length);

  EXPECT_EQ(forged, 0);
  EXPECT_GE(refusals, 2) << "config.json and the TOML file";
  EXPECT_LT(connect_ms, 1000.0) << summary;
  EXPECT_NEAR(announced_plane, 3.0, 1e-4) << "the last good settings stay\n" << summary;
  EXPECT_GE(peer_units, 100.0) << summary;
  EXPECT_EQ(uploads_landed, 1);
  EXPECT_EQ(long_lines, 1);
}

}  // namespace
}  // namespace qv_e2e
