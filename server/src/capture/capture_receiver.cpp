#include "capture/capture_receiver.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <vector>

#include "diag/console.h"
#include "diag/diag_log.h"
#include "net/tcp_socket.h"
#include "tavrel/runtime_platform.h"

namespace tavsrv::capture {
namespace {

namespace fs = std::filesystem;

constexpr auto kAcceptRetry = std::chrono::milliseconds(200);
// Reads wake every 200 ms to see the stop flag; ten empty polls make one
// silent period of about 2 s.
constexpr auto kReadPoll = std::chrono::milliseconds(200);
constexpr int kPollsPerPeriod = 10;

struct Context {
  net::TcpListener listener;
  bool standard;
  std::shared_ptr<std::atomic<uint64_t>> files;
};

enum class Fill { Done, Silent, Closed };

// Reads into buffer[filled..] until it is full; an empty poll returns Silent and keeps the progress.
Fill fill(net::TcpStream& stream, std::span<uint8_t> buffer, size_t& filled, const std::atomic<bool>& stop) {
  while (filled < buffer.size()) {
    if (stop.load()) return Fill::Closed;
    auto n = stream.read_some(buffer.subspan(filled));
    if (!n) return net::is_timeout(n.error()) ? Fill::Silent : Fill::Closed;
    if (*n == 0) return Fill::Closed;
    filled += *n;
  }
  return Fill::Done;
}

// Writes the whole payload under a temporary name and renames it into
// place, so a failed write never leaves a partial capture behind.
bool store_file(const fs::path& folder, const std::string& name, std::span<const uint8_t> payload) {
  const fs::path final_path = folder / name;
  const fs::path temp_path = folder / ("." + name + ".part");
  const int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (done < payload.size()) {
    const ssize_t n = ::write(fd, payload.data() + done, payload.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  ok = (::close(fd) == 0) && ok;
  std::error_code ec;
  if (ok) fs::rename(temp_path, final_path, ec);
  if (!ok || ec) {
    fs::remove(temp_path, ec);
    return false;
  }
  return true;
}

void log_line(const Context& context, const std::string& line) {
  if (context.standard)
    diag::diag_log(line);
  else
    diag::say(line);
}

void serve_connection(const std::atomic<bool>& stop, Context& context, net::TcpStream stream) {
  if (!stream.set_blocking(true) || !stream.set_recv_timeout(kReadPoll)) return;
  log_line(context, fmt::format("[ServerBuild] kest-D103-capture: client connected from {}", stream.peer().ip().to_string()));
  const fs::path folder = capture_folder(context.standard);
  if (folder.empty()) return;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) return;

  int silent_polls = 0;
  while (!stop.load()) {
    std::array<uint8_t, protocol::kCaptureHeaderSize> header_bytes{};
    size_t filled = 0;
    Fill state;
    while ((state = fill(stream, header_bytes, filled, stop)) == Fill::Silent) {
      if (++silent_polls >= kMaxSilentPeriods * kPollsPerPeriod) {
        log_line(context, "[ServerBuild] kest-D103-capture: client silent 30s — dropping the connection, awaiting reconnect");
        return;
      }
    }
    if (state == Fill::Closed) return;
    const auto parsed = protocol::parse_capture_header(header_bytes);
    if (!std::holds_alternative<protocol::CaptureHeader>(parsed)) return;
    const auto header = std::get<protocol::CaptureHeader>(parsed);

    std::vector<uint8_t> payload(header.length);
    size_t received = 0;
    int stalled_polls = 0;
    size_t seen = 0;
    while ((state = fill(stream, payload, received, stop)) == Fill::Silent) {
      // Progress since the last poll restarts the 2 s read timeout.
      if (received != seen) {
        seen = received;
        stalled_polls = 0;
      }
      if (++stalled_polls >= kPollsPerPeriod) return;
    }
    if (state == Fill::Closed) return;

    if (store_file(folder, capture_file_name(diag::wall_clock_ms(), header), payload)) context.files->fetch_add(1);
    prune_folder(folder, kMaxCaptureFiles);
    silent_polls = 0;
  }
}

void accept_loop(const std::atomic<bool>& stop, Context& context) {
  while (!stop.load()) {
    auto stream = context.listener.accept();
    if (!stream) {
      const auto error = stream.error();
      if (net::is_timeout(error) || error == std::errc::interrupted || error == std::errc::connection_aborted) {
        std::this_thread::sleep_for(kAcceptRetry);
        continue;
      }
      diag::complain(fmt::format("[Server] kest-D103-capture: accept error: {}", error.message()));
      return;
    }
    serve_connection(stop, context, std::move(*stream));
  }
}

}  // namespace

std::string capture_file_name(int64_t wall_ms, const protocol::CaptureHeader& header) {
  return fmt::format("{}_{:06}_{}.{}", wall_ms, header.capture_id, protocol::capture_kind_name(header.kind),
                     protocol::capture_kind_extension(header.kind));
}

void prune_folder(const fs::path& folder, size_t keep) {
  std::error_code ec;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  if (entries.size() <= keep) return;
  std::sort(entries.begin(), entries.end());
  for (size_t i = 0; i < entries.size() - keep; ++i) fs::remove(entries[i], ec);
}

fs::path capture_folder(bool standard_port) {
  if (!standard_port) {
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp/kest_capture_test") : temp / "kest_capture_test";
  }
  const std::string logs = tavrel::runtime_platform::LogsDir();
  if (logs.empty()) return {};
  return fs::path(logs) / "captures";
}

Receiver spawn_receiver_on(uint16_t port) {
  Receiver receiver;
  const net::SocketAddress local(net::IpAddress::v4_any(), port);
  auto listener = net::TcpListener::bind(local);
  if (!listener) {
    diag::complain(fmt::format("[Server] kest-D103-capture: bind {} failed: {}", local.to_string(), listener.error().message()));
    return receiver;
  }
  if (!listener->set_nonblocking()) diag::complain("[Server] kest-D103-capture: set_nonblocking failed");
  const bool standard = port == protocol::kCapturePort;
  diag::say(fmt::format("[Server] kest-D103-capture: listening on {} (TCP)", local.to_string()));
  if (standard)
    diag::diag_log(fmt::format(
        "[ServerBuild] kest-D103-capture: listening on {} — frames land in ~/Library/Logs/Quorvane/captures/",
        local.to_string()));
  auto context = std::make_shared<Context>(Context{std::move(*listener), standard, receiver.files});
  receiver.thread = net::Receiver(
      net::StoppableThread([context](const std::atomic<bool>& stop) { accept_loop(stop, *context); }),
      "[ServerBuild] kest-D103-capture: listener stopped, port released");
  return receiver;
}

}  // namespace tavsrv::capture
