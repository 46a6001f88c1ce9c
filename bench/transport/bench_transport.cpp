// Throughput of VideoSender::send_access_unit on loopback for 100 KB units
// without pacing, against a plain loop that sends the same, pre-built
// datagrams with sendto, measured in the same run. Rounds of the two
// alternate so that both see the same machine load; the median round counts.
//   bench_transport [units per round] [rounds]
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/udp_socket.h"
#include "protocol/video_fragment.h"
#include "transport/video_sender.h"

using namespace tavsrv;
using Clock = std::chrono::steady_clock;

namespace {

// 100 × 1024 = 102,400 bytes per unit; protocol::fragment_count of this size sets how many
// datagrams each unit becomes in both measured paths.
constexpr size_t kUnitBytes = 100 * 1024;

// Per-unit log lines of the sender go to /dev/null while measuring; their
// cost stays in the measurement.
class QuietStdout {
 public:
  // The flush must come before the redirect so that text already buffered still reaches the real
  // stdout; saved_ keeps a duplicate of descriptor 1 so the destructor can put it back.
  QuietStdout() {
    std::fflush(stdout);
    saved_ = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::close(null);
  }
  // Flushing before dup2 sends what was buffered while redirected to /dev/null rather than to the
  // restored stdout.
  ~QuietStdout() {
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
};

// Builds the datagrams that the plain loop sends: each one is a VideoFragmentHeader copied
// bytewise, followed by its slice of the unit. Fragment i covers bytes from i × kFragmentPayload,
// so only the last fragment can be shorter, holding what remains of the unit.
std::vector<std::vector<uint8_t>> prebuilt_datagrams(const std::vector<uint8_t>& unit,
                                                     const protocol::FrameMetadata& meta) {
  const size_t n = protocol::fragment_count(unit.size());
  std::vector<std::vector<uint8_t>> out;
  for (size_t i = 0; i < n; ++i) {
    protocol::VideoFragmentHeader h;
    h.fragment_index = static_cast<uint16_t>(i);
    h.fragment_count = static_cast<uint16_t>(n);
    const size_t begin = i * protocol::kFragmentPayload;
    const size_t len = std::min(protocol::kFragmentPayload, unit.size() - begin);
    h.payload_length = static_cast<uint16_t>(len);
    // Only the final fragment (i + 1 == n) carries kVideoFlagLast.
    h.flags = i + 1 == n ? protocol::kVideoFlagLast : 0;
    h.pose_record_match = meta.pose_record_match;
    h.metadata = meta;
    std::vector<uint8_t> d(protocol::kVideoHeaderSize + len);
    std::memcpy(d.data(), &h, sizeof(h));
    std::memcpy(d.data() + sizeof(h), unit.data() + begin, len);
    out.push_back(std::move(d));
  }
  return out;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main(int argc, char** argv) {
  // Defaults are 1500 units and 7 rounds; atoi gives 0 for text that is not a number.
  const int units = argc > 1 ? std::atoi(argv[1]) : 1500;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  // Set in this process's environment before any VideoSender exists; the 1 overwrites a value
  // inherited from the shell.
  setenv("KEST_PACE_FRACTION", "0", 1);  // no pacing

  // Port 0 lets the system pick a free port. Nothing reads from this socket; it only gives both
  // paths the same bound destination.
  auto receiver = net::UdpSocket::bind(net::SocketAddress(net::IpAddress::v4_loopback(), 0), false);
  if (!receiver) {
    std::fprintf(stderr, "bench_transport: %s\n", receiver.error().message().c_str());
    return 1;
  }
  // local_address reports the port that was actually chosen.
  const auto destination = *receiver->local_address();

  std::vector<uint8_t> unit(kUnitBytes);
  // The fill is i × 13 truncated to a byte, so the unit is not all zeros.
  for (size_t i = 0; i < unit.size(); ++i) unit[i] = static_cast<uint8_t>(i * 13);
  protocol::FrameMetadata meta;
  meta.pose_record_match = 1;

  std::unique_ptr<transport::VideoSender> sender;
  {
    // The sender's output while it is being created is hidden as well.
    QuietStdout quiet;
    auto created = transport::VideoSender::create(destination, 90);
    if (!created) return 1;
    sender = std::move(*created);
  }
  // The plain socket gets the sender's send-buffer size so that both paths queue into buffers of
  // the same size; a failure to set it is ignored.
  auto plain = net::UdpSocket::bind_ephemeral();
  if (!plain) return 1;
  (void)plain->set_send_buffer(transport::kVideoSendBuffer);
  // Built once, outside any timing, so the plain rate covers only the sendto calls.
  const auto datagrams = prebuilt_datagrams(unit, meta);

  std::vector<double> sender_rates, plain_rates;
  uint64_t errors = 0;
  // Each round times the sender first and then the plain loop, so both see the same load on the
  // machine.
  for (int round = 0; round < rounds; ++round) {
    {
      QuietStdout quiet;
      const auto start = Clock::now();
      for (int u = 0; u < units; ++u) {
        // Only the sender's units get a changing source_frame_index; the pre-built datagrams keep
        // the metadata they were built with.
        meta.source_frame_index = static_cast<uint64_t>(u);
        // Failures from both paths add to one counter, which only flags the report.
        if (!sender->send_access_unit(unit.data(), unit.size(), false, u, meta)) ++errors;
      }
      sender_rates.push_back(units / seconds_since(start));
    }
    const auto start = Clock::now();
    for (int u = 0; u < units; ++u)
      for (const auto& d : datagrams)
        if (::sendto(plain->fd(), d.data(), d.size(), 0, destination.raw(), destination.raw_length()) < 0) ++errors;
    plain_rates.push_back(units / seconds_since(start));
  }
  // After sorting, index size / 2 is the median: with 7 rounds it is index 3, the fourth of seven.
  // With an even count it takes the upper middle.
  std::sort(sender_rates.begin(), sender_rates.end());
  std::sort(plain_rates.begin(), plain_rates.end());
  const double sender_median = sender_rates[sender_rates.size() / 2];
  const double plain_median = plain_rates[plain_rates.size() / 2];
  // Counts header bytes for every datagram plus the payload, in decimal megabytes, so MB/s is
  // measured on the wire bytes.
  const double mb_per_unit = double(datagrams.size() * protocol::kVideoHeaderSize + kUnitBytes) / 1e6;

  std::printf("transport: %zu-byte units (%zu datagrams each), %d units x %d rounds, median round\n", kUnitBytes,
              datagrams.size(), units, rounds);
  std::printf("%-34s %12s %10s %12s\n", "method", "units/s", "MB/s", "us/unit");
  std::printf("%-34s %12.0f %10.1f %12.1f\n", "VideoSender::send_access_unit", sender_median,
              sender_median * mb_per_unit, 1e6 / sender_median);
  std::printf("%-34s %12.0f %10.1f %12.1f\n", "plain sendto, pre-built datagrams", plain_median,
              plain_median * mb_per_unit, 1e6 / plain_median);
  // The 0.9 target is only printed; the exit code is 0 whatever the ratio.
  std::printf("ratio (sender / plain): %.3f  (target >= 0.9)%s\n", sender_median / plain_median,
              errors ? "  [send errors occurred]" : "");
  return 0;
}
