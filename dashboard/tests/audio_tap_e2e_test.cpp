// The dashboard's audio tap against a real PulseAudio server: a child
// process plays a tone, the tap copies it, and the datagrams arrive on
// 127.0.0.1:9949 carrying that tone.
#include "AudioTap.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "DashboardLog.h"
#include "child_process.h"
#include "pulse_test_server.h"
#include "test_environment.h"
#include "tone_analysis.h"

using namespace qv::audio::testing;
using namespace std::chrono_literals;

namespace {

// bytes keeps the full received length, so tests can check it against 16 + 4 bytes per stereo
// frame.
struct Packet {
  uint32_t magic = 0;
  uint16_t version = 0, seq = 0, channels = 0, frames = 0;
  uint32_t rate = 0;
  std::vector<int16_t> samples;
  size_t bytes = 0;
};

// A receiver on the headset's audio port.
class HeadsetAudioPort {
 public:
  HeadsetAudioPort() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(9949);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // bound_ is false if the socket cannot be made or the port is taken; SetUp reports either
    // case.
    bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    // A 200 ms receive timeout makes recv return, so the collect and drain loops can check their
    // deadlines instead of blocking.
    timeval timeout{0, 200 * 1000};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // A 4 MiB receive buffer is requested so that packets arriving while the test is busy
    // elsewhere are kept.
    int size = 4 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  ~HeadsetAudioPort() {
    if (fd_ >= 0) close(fd_);
  }
  bool bound() const { return bound_; }

  bool receive(Packet* p) {
    uint8_t buffer[2048];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    // A timeout or an error gives -1, and anything shorter than the header is rejected.
    if (n < 16) return false;
    auto u16 = [&](int at) { return uint16_t(buffer[at] | buffer[at + 1] << 8); };
    p->bytes = size_t(n);
    // Two little-endian halves give the same value as reading the four bytes in order.
    p->magic = uint32_t(u16(0)) | uint32_t(u16(2)) << 16;
    p->version = u16(4);
    p->seq = u16(6);
    p->rate = uint32_t(u16(8)) | uint32_t(u16(10)) << 16;
    p->channels = u16(12);
    p->frames = u16(14);
    p->samples.clear();
    // The samples start after the 16-byte header; a lone trailing byte is skipped.
    for (ssize_t at = 16; at + 1 < n; at += 2) p->samples.push_back(int16_t(u16(int(at))));
    return true;
  }

  // Collects packets until `frames` frames arrived or the limit passed.
  std::vector<Packet> collect(size_t frames, std::chrono::milliseconds limit = 10s) {
    std::vector<Packet> packets;
    size_t total = 0;
    const auto end = std::chrono::steady_clock::now() + limit;
    Packet p;
    // The loop ends at whichever comes first, enough frames or the deadline, so callers must check
    // what actually arrived; p is reused because each packet is copied into the vector.
    while (total < frames && std::chrono::steady_clock::now() < end) {
      if (receive(&p)) {
        total += p.frames;
        packets.push_back(p);
      }
    }
    return packets;
  }

  size_t drain(std::chrono::milliseconds quiet) {
    size_t count = 0;
    Packet p;
    const auto end = std::chrono::steady_clock::now() + quiet;
    // Unlike collect, this always waits the full period and only counts, so callers can assert
    // that nothing arrived.
    while (std::chrono::steady_clock::now() < end) {
      if (receive(&p)) ++count;
    }
    return count;
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

// The whole dashboard log is read again on each call.
QString logText() { return QString::fromUtf8(kesttest::readFile(DashboardLog::path())); }

// The tone player's stream needs a moment to appear on the server.
bool startWhenPlaying(AudioTap& tap, qint64 pid, const QString& ip) {
  // Up to 100 attempts 50 ms apart give the player about 5 s for its stream to appear; start is
  // retried only while the tap is not running.
  for (int attempt = 0; attempt < 100 && !tap.isRunning(); ++attempt) {
    tap.start(pid, ip, false);
    if (!tap.isRunning()) std::this_thread::sleep_for(50ms);
  }
  return tap.isRunning();
}

std::vector<double> leftChannel(const std::vector<Packet>& packets) {
  std::vector<double> left;
  for (const Packet& p : packets) {
    // Taking every channels-th sample keeps the left channel; at least 1 avoids a zero stride.
    // Dividing by 32767 brings the values back to the player's amplitude scale.
    for (size_t i = 0; i < p.samples.size(); i += std::max<uint16_t>(p.channels, 1)) left.push_back(p.samples[i] / 32767.0);
  }
  return left;
}

class AudioTapE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own PulseAudio server from server_.
    ASSERT_TRUE(server_.Ready()) << server_.Error();
    ASSERT_TRUE(port_.bound()) << "UDP 127.0.0.1:9949 is taken";
    // Removing the log means each test's checks see only its own lines.
    QFile::remove(DashboardLog::path());
  }
  PulseTestServer server_;
  HeadsetAudioPort port_;
};

TEST_F(AudioTapE2E, TappedToneArrivesAsAudioPackets) {
  ChildProcess player({QV_TONE_PLAYER, "440", "0.5"});
  // The power comparison below shows that this 1250 Hz stream stays out of the tap.
  ChildProcess other({QV_TONE_PLAYER, "1250", "0.5"});  // must not leak into the tap
  AudioTap tap;
  ASSERT_TRUE(startWhenPlaying(tap, player.Pid(), "127.0.0.1"));
  EXPECT_EQ(tap.runningPid(), player.Pid());
  EXPECT_EQ(tap.clientIp(), "127.0.0.1");

  // 72000 frames are 1.5 s at 48 kHz.
  std::vector<Packet> packets = port_.collect(48000 + 24000);
  ASSERT_FALSE(packets.empty());
  size_t frames = 0;
  for (size_t i = 0; i < packets.size(); ++i) {
    const Packet& p = packets[i];
    EXPECT_EQ(p.magic, 0x4B455354u);
    EXPECT_EQ(p.version, 4);
    EXPECT_EQ(p.rate, 48000u);
    EXPECT_EQ(p.channels, 2);
    EXPECT_LE(p.frames, 240);
    EXPECT_GT(p.frames, 0);
    EXPECT_EQ(p.bytes, 16u + p.frames * 4u);
    if (i > 0) {
      // The uint16_t cast makes 65535 followed by 0 count as consecutive.
      EXPECT_EQ(p.seq, uint16_t(packets[i - 1].seq + 1));
    }
    frames += p.frames;
  }
  ASSERT_GE(frames, 48000u);
  std::vector<double> left = leftChannel(packets);
  // The last 24000 frames (0.5 s) are analysed, which skips the start-up.
  std::vector<double> steady(left.end() - 24000, left.end());
  EXPECT_NEAR(DominantFrequency(steady, 48000), 440, 5);
  // A sine of amplitude 0.5 has a peak of 0.5 and an RMS of 0.5/√2 ≈ 0.354.
  EXPECT_NEAR(PeakAbs(steady), 0.5, 0.03);
  EXPECT_NEAR(Rms(steady), 0.5 / std::sqrt(2.0), 0.03);
  // The 440 Hz power must exceed the 1250 Hz power a hundredfold.
  EXPECT_GT(TonePower(steady, 48000, 440), 100 * TonePower(steady, 48000, 1250));

  const QString log = logText();
  EXPECT_TRUE(log.contains(QStringLiteral(" kest-D91f-dash tapping pid %1 -> 127.0.0.1:9949, 48000 Hz 2 ch\n")
                               .arg(player.Pid())))
      << log.toStdString();
  // Each level line carries a peak with four decimals; the loudest over all lines must match the
  // tone's amplitude.
  QRegularExpression level(QStringLiteral(R"(^\d+ kest-D91f-dash level peak=(\d\.\d{4}) \(last 1s\)$)"),
                           QRegularExpression::MultilineOption);
  double loudest = 0;
  for (auto it = level.globalMatch(log); it.hasNext();) loudest = std::max(loudest, it.next().captured(1).toDouble());
  EXPECT_NEAR(loudest, 0.5, 0.03);

  // The sequence is read before stop so that the first packet after the restart can be compared
  // with it.
  const uint16_t next = tap.nextSequence();
  tap.stop();
  EXPECT_FALSE(tap.isRunning());
  // The first drain discards packets already in flight; the second must stay silent.
  port_.drain(300ms);
  EXPECT_EQ(port_.drain(500ms), 0u) << "packets after stop";
  EXPECT_TRUE(logText().contains(QStringLiteral("tap stopped (pid %1)").arg(player.Pid())));

  // The sequence goes on across a stop and a new start.
  ASSERT_TRUE(startWhenPlaying(tap, player.Pid(), "127.0.0.1"));
  Packet p;
  // One receive may time out after 200 ms before the restarted tap sends, so a second try is
  // allowed.
  ASSERT_TRUE(port_.receive(&p) || port_.receive(&p));
  EXPECT_EQ(p.seq, next);
}

TEST_F(AudioTapE2E, ProcessThatDoesNotPlayIsNotCaptured) {
  ChildProcess player({QV_TONE_PLAYER, "440", "0.5"});
  ChildProcess silent({"sleep", "60"});
  {
    // The probe starts and is destroyed, which proves the server is up and playing before the
    // silent process is tried.
    AudioTap probe;  // the server is up and playing the other tone
    ASSERT_TRUE(startWhenPlaying(probe, player.Pid(), "127.0.0.1"));
  }
  port_.drain(300ms);
  QFile::remove(DashboardLog::path());
  AudioTap tap;
  // A process with no stream is started twice, yet the test expects the failure line only once.
  tap.start(silent.Pid(), "127.0.0.1", false);
  tap.start(silent.Pid(), "127.0.0.1", false);
  EXPECT_FALSE(tap.isRunning());
  EXPECT_EQ(tap.runningPid(), 0);
  EXPECT_EQ(port_.drain(700ms), 0u);
  const QString log = logText();
  EXPECT_EQ(log.count(QStringLiteral("pid %1 -> process object failed (editor gone?)").arg(silent.Pid())), 1)
      << log.toStdString();
  tap.stop();
  // Stopping a tap that never ran logs no stop line.
  EXPECT_FALSE(logText().contains("tap stopped"));
}

TEST_F(AudioTapE2E, TapForAProcessThatWentAway) {
  auto player = std::make_unique<ChildProcess>(std::vector<std::string>{QV_TONE_PLAYER, "660", "0.4"});
  // The pid is kept, because it is needed for the log checks after the player is gone.
  const pid_t pid = player->Pid();
  AudioTap tap;
  ASSERT_TRUE(startWhenPlaying(tap, pid, "127.0.0.1"));
  ASSERT_FALSE(port_.collect(4800).empty());
  player->Stop();
  // The tap gets up to about 5 s to notice on its own that the process has ended.
  for (int i = 0; i < 100 && tap.isRunning(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(tap.isRunning());
  tap.stop();
  // A second stop must not log a second stop line.
  tap.stop();
  EXPECT_EQ(logText().count(QStringLiteral("tap stopped (pid %1)").arg(pid)), 1);
  // Starting again for the gone pid fails at the process object step.
  tap.start(pid, "127.0.0.1", false);
  EXPECT_FALSE(tap.isRunning());
  EXPECT_TRUE(logText().contains(QStringLiteral("pid %1 -> process object failed (editor gone?)").arg(pid)));
}

TEST_F(AudioTapE2E, BadAddressAllocatesNothing) {
  ChildProcess player({QV_TONE_PLAYER, "440", "0.5"});
  AudioTap tap;
  // A non-address, a three-part address, IPv6 loopback and a trailing space all end at the socket
  // step.
  for (const char* ip : {"not-an-ip", "10.0.0", "::1", "1.2.3.4 "}) {
    tap.start(player.Pid(), ip, false);
    EXPECT_FALSE(tap.isRunning()) << ip;
    EXPECT_TRUE(logText().contains(QStringLiteral("UDP socket to %1:9949 failed").arg(ip))) << ip;
  }
  // A zero pid and an empty address leave the tap stopped and send nothing.
  tap.start(0, "127.0.0.1", false);
  tap.start(player.Pid(), "", false);
  EXPECT_FALSE(tap.isRunning());
  EXPECT_EQ(port_.drain(300ms), 0u);
}

TEST_F(AudioTapE2E, WarmUpCapturesEverythingBrieflyToLoopback) {
  ChildProcess player({QV_TONE_PLAYER, "880", "0.3"});
  {
    AudioTap probe;
    ASSERT_TRUE(startWhenPlaying(probe, player.Pid(), "127.0.0.1"));
  }
  port_.drain(200ms);
  AudioTap tap;
  // The warm-up captures all audio under the dashboard's own pid, sending to loopback.
  tap.requestPermissionEarly();
  ASSERT_TRUE(tap.isRunning());
  EXPECT_EQ(tap.runningPid(), QCoreApplication::applicationPid());
  // The event loop is not running here, so the capture lasts until enough
  // has arrived; a monitor of an idle-latency sink can deliver late.
  std::vector<Packet> packets = port_.collect(24000, 5000ms);
  ASSERT_FALSE(packets.empty()) << logText().toStdString();
  std::vector<double> left = leftChannel(packets);
  // The last 9600 frames (0.2 s) are enough for the frequency estimate.
  if (left.size() > 9600) left.erase(left.begin(), left.end() - 9600);
  EXPECT_NEAR(DominantFrequency(left, 48000), 880, 10);
  EXPECT_TRUE(logText().contains("audio permission: warm-up global capture started — prompt raised if not yet answered"));
  // QTRY runs the event loop, which lets the warm-up end by itself within 5 s.
  QTRY_VERIFY_WITH_TIMEOUT(!tap.isRunning(), 5000);
  EXPECT_EQ(tap.runningPid(), 0);
}

TEST(AudioTapNoServer, WarmUpReportsItDidNotStart) {
  // Pointing PULSE_SERVER at a missing socket makes the connection fail; it is unset at the end so
  // later tests reach the real server.
  setenv("PULSE_SERVER", "unix:/nonexistent/qv-no-server", 1);
  QFile::remove(DashboardLog::path());
  AudioTap tap;
  tap.requestPermissionEarly();
  EXPECT_FALSE(tap.isRunning());
  const QString log = logText();
  EXPECT_TRUE(log.contains("PulseAudio connection failed err="));
  EXPECT_TRUE(log.contains("audio permission: warm-up did not start — see the line above"));
  unsetenv("PULSE_SERVER");
}

}  // namespace
