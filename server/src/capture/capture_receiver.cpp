#include "capture/capture_receiver.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "diag/console.h"
#include "diag/diag_log.h"
#include "diag/drop_reporter.h"
#include "diag/source_throttle.h"
#include "discovery/client_address.h"
#include "net/listen_address.h"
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

using SteadyClock = std::chrono::steady_clock;

struct Context {
  net::TcpListener listener;
  bool standard;
  CaptureLimits limits;
  std::shared_ptr<std::atomic<uint64_t>> files;
};

enum class Fill { Done, Silent, Closed, Late };

int64_t steady_ns(SteadyClock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// What the accept loop knows of a connection's thread: whether it has
// finished and when its client last sent a byte (or connected).
struct ConnectionState {
  std::atomic<bool> done{false};
  std::atomic<int64_t> active_ns{steady_ns(SteadyClock::now())};
};

// Reads into buffer[filled..] until it is full; an empty poll returns Silent
// and keeps the progress; past the deadline (if any) it returns Late.
Fill fill(net::TcpStream& stream, std::span<uint8_t> buffer, size_t& filled, const std::atomic<bool>& stop,
          std::optional<SteadyClock::time_point> deadline, ConnectionState& state) {
  while (filled < buffer.size()) {
    if (stop.load()) return Fill::Closed;
    if (deadline && SteadyClock::now() >= *deadline) return Fill::Late;
    auto n = stream.read_some(buffer.subspan(filled));
    if (!n) return net::is_timeout(n.error()) ? Fill::Silent : Fill::Closed;
    if (*n == 0) return Fill::Closed;
    filled += *n;
    state.active_ns.store(steady_ns(SteadyClock::now()));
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

// One record's header and payload, within the upload deadline that starts
// with the header's first byte; none when the connection is to be closed.
// The first record's header must be whole by header_deadline, so that
// connections that say nothing cannot hold the slots.
std::optional<std::pair<protocol::CaptureHeader, std::vector<uint8_t>>> read_record(
    const std::atomic<bool>& stop, Context& context, net::TcpStream& stream, ConnectionState& connection,
    std::optional<SteadyClock::time_point> header_deadline) {
  const auto log_if_late = [&](Fill state) {
    if (state == Fill::Late)
      log_line(context, fmt::format("[ServerBuild] kest-D103-capture: upload from {} not done within {} s — "
                                    "connection closed",
                                    stream.peer().ip().to_string(), context.limits.upload_deadline.count() / 1000.0));
  };
  std::array<uint8_t, protocol::kCaptureHeaderSize> header_bytes{};
  size_t filled = 0;
  std::optional<SteadyClock::time_point> deadline;
  int silent_polls = 0;
  Fill state;
  while ((state = fill(stream, header_bytes, filled, stop, deadline, connection)) == Fill::Silent) {
    if (filled > 0 && !deadline) deadline = SteadyClock::now() + context.limits.upload_deadline;
    if (header_deadline && SteadyClock::now() >= *header_deadline) {
      log_line(context, fmt::format("[ServerBuild] kest-D103-capture: no whole header from {} within {} s — "
                                    "connection closed",
                                    stream.peer().ip().to_string(),
                                    context.limits.first_header_deadline.count() / 1000.0));
      return std::nullopt;
    }
    if (++silent_polls >= kMaxSilentPeriods * kPollsPerPeriod) {
      log_line(context, "[ServerBuild] kest-D103-capture: client silent 30s — dropping the connection, awaiting reconnect");
      return std::nullopt;
    }
  }
  if (!deadline) deadline = SteadyClock::now() + context.limits.upload_deadline;
  log_if_late(state);
  if (state != Fill::Done) return std::nullopt;
  const auto parsed = protocol::parse_capture_header(header_bytes);
  if (!std::holds_alternative<protocol::CaptureHeader>(parsed)) return std::nullopt;
  const auto header = std::get<protocol::CaptureHeader>(parsed);

  std::vector<uint8_t> payload(header.length);
  size_t received = 0;
  int stalled_polls = 0;
  size_t seen = 0;
  while ((state = fill(stream, payload, received, stop, deadline, connection)) == Fill::Silent) {
    // Progress since the last poll restarts the 2 s read timeout.
    if (received != seen) {
      seen = received;
      stalled_polls = 0;
    }
    if (++stalled_polls >= kPollsPerPeriod) return std::nullopt;
  }
  log_if_late(state);
  if (state != Fill::Done) return std::nullopt;
  return std::make_pair(header, std::move(payload));
}

void serve_connection(const std::atomic<bool>& stop, Context& context, net::TcpStream stream,
                      ConnectionState& connection) {
  std::optional<SteadyClock::time_point> header_deadline =
      SteadyClock::now() + context.limits.first_header_deadline;
  if (!stream.set_blocking(true) || !stream.set_recv_timeout(kReadPoll)) return;
  const fs::path folder = capture_folder(context.standard);
  if (folder.empty()) return;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) return;
  while (!stop.load()) {
    auto record = read_record(stop, context, stream, connection, std::exchange(header_deadline, std::nullopt));
    if (!record) return;
    const auto& [header, payload] = *record;
    if (store_file(folder, capture_file_name(diag::wall_clock_ms(), header), payload)) context.files->fetch_add(1);
    prune_folder(folder, context.limits.max_files, context.limits.max_bytes);
  }
}

// A connection's thread and what it tells the accept loop.
struct Connection {
  std::shared_ptr<ConnectionState> state = std::make_shared<ConnectionState>();
  net::StoppableThread thread;
  bool giving_way = false;  // asked to stop for a newer connection
};

// With every slot taken, the connection idle the longest is asked to stop
// (it closes within one read poll) and no longer counts; false when none could be.
bool make_room(std::vector<Connection>& connections, size_t max_connections) {
  const auto serving = [](const Connection& c) { return !c.giving_way; };
  if (static_cast<size_t>(std::count_if(connections.begin(), connections.end(), serving)) < max_connections)
    return true;
  // Those still winding down count too, so that a flood of connections cannot pile up threads.
  if (connections.size() >= 2 * max_connections) return false;
  Connection* idlest = nullptr;
  for (auto& c : connections)
    if (serving(c) && (!idlest || c.state->active_ns.load() < idlest->state->active_ns.load())) idlest = &c;
  if (idlest == nullptr) return false;
  idlest->giving_way = true;
  idlest->thread.request_stop();
  return true;
}

void accept_loop(const std::atomic<bool>& stop, const std::shared_ptr<Context>& context) {
  std::vector<Connection> connections;
  diag::DropReporter refused("[Server] kest-D103-capture", "a connection");
  diag::SourceThrottle connect_lines;
  while (!stop.load()) {
    std::erase_if(connections, [](const Connection& c) { return c.state->done.load(); });
    refused.flush();
    auto stream = context->listener.accept();
    if (!stream) {
      const auto error = stream.error();
      if (net::is_timeout(error) || error == std::errc::interrupted || error == std::errc::connection_aborted) {
        std::this_thread::sleep_for(kAcceptRetry);
        continue;
      }
      diag::complain(fmt::format("[Server] kest-D103-capture: accept error: {}", error.message()));
      return;
    }
    const net::SocketAddress peer = stream->peer();
    if (!discovery::from_client_address(peer, refused)) continue;
    if (!make_room(connections, context->limits.max_connections)) {
      refused.drop(peer, "too many capture connections at once");
      continue;
    }
    if (connect_lines.admit(peer.ip()))
      log_line(*context, fmt::format("[ServerBuild] kest-D103-capture: client connected from {}", peer.ip().to_string()));
    Connection connection;
    connection.thread = net::StoppableThread(
        [context, state = connection.state, s = std::make_shared<net::TcpStream>(std::move(*stream))](
            const std::atomic<bool>& stop_connection) {
          serve_connection(stop_connection, *context, std::move(*s), *state);
          state->done.store(true);
        });
    connections.push_back(std::move(connection));
  }
  // Leaving the loop stops and joins every connection (each notices within one read poll).
  for (auto& c : connections) c.thread.request_stop();
}

}  // namespace

std::string capture_file_name(int64_t wall_ms, const protocol::CaptureHeader& header) {
  return fmt::format("{}_{:06}_{}.{}", wall_ms, header.capture_id, protocol::capture_kind_name(header.kind),
                     protocol::capture_kind_extension(header.kind));
}

void prune_folder(const fs::path& folder, size_t max_files, uint64_t max_bytes) {
  std::error_code ec;
  std::vector<std::pair<fs::path, uint64_t>> files;
  uint64_t total = 0;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    if (!it->is_regular_file(entry_ec) || it->path().filename().string().starts_with(".")) continue;
    const uint64_t size = it->file_size(entry_ec);
    total += entry_ec ? 0 : size;
    files.emplace_back(it->path(), entry_ec ? 0 : size);
  }
  std::sort(files.begin(), files.end());
  size_t count = files.size();
  // The names begin with the wall-clock time: the first ones are the oldest.
  for (size_t i = 0; i + 1 < files.size() && (count > max_files || total > max_bytes); ++i) {
    fs::remove(files[i].first, ec);
    --count;
    total -= files[i].second;
  }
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

Receiver spawn_receiver_on(uint16_t port, CaptureLimits limits) {
  Receiver receiver;
  const net::SocketAddress local(net::listen_address(), port);
  auto listener = net::TcpListener::bind(local);
  if (!listener) {
    diag::complain(fmt::format("[Server] kest-D103-capture: bind {} failed: {}", local.to_string(), listener.error().message()));
    return receiver;
  }
  if (!listener->set_nonblocking()) diag::complain("[Server] kest-D103-capture: set_nonblocking failed");
  const bool standard = port == protocol::kCapturePort;
  diag::say(fmt::format("[Server] kest-D103-capture: listening on {} (TCP)", local.to_string()));
  if (standard)
    diag::diag_log(fmt::format("[ServerBuild] kest-D103-capture: listening on {} — frames land in {}/",
                               local.to_string(), capture_folder(true).string()));
  auto context = std::make_shared<Context>(Context{std::move(*listener), standard, limits, receiver.files});
  receiver.thread = net::Receiver(
      net::StoppableThread([context](const std::atomic<bool>& stop) { accept_loop(stop, context); }),
      "[ServerBuild] kest-D103-capture: listener stopped, port released");
  return receiver;
}

}  // namespace tavsrv::capture
