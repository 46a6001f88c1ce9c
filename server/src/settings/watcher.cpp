/*
 * Runs a background thread that polls the write time of config.json. When the time changes and the
 * resulting settings differ from those applied, it applies them to the local converter and input
 * mode and sends a settings record to the headset's push port. spawn_watcher binds the socket and
 * starts the thread; Watcher::stop ends it. The first settings are applied locally at start but
 * not pushed.
 */
#include "settings/watcher.h"

#include <fmt/format.h>

#include <thread>

#include "diag/console.h"
#include "diag/diag_log.h"
#include "net/udp_socket.h"
#include "protocol/push_records.h"
#include "settings/config_file.h"
#include "settings/current.h"
#include "settings/input_mode.h"
#include "tav_conv.h"

namespace tavsrv::settings {
namespace {

constexpr int kPushRepeats = 3;
constexpr std::chrono::milliseconds kPushSpacing{20};
constexpr std::chrono::milliseconds kStopCheck{50};

void apply_locally(const Settings& s) {
  tav_conv_set_fovea(s.fovea_k, s.fovea_aux);
  tav_conv_set_brightness(s.brightness);
  INPUT_MODE.store(s.input_mode);
}

void push(net::UdpSocket& socket, const net::SocketAddress& to, const Settings& s) {
  protocol::SettingsPush record;
  record.fovea_k = s.fovea_k;
  record.fovea_aux = s.fovea_aux;
  record.plane_m = s.plane_m;
  record.dequeue_fifo = s.dequeue_fifo ? 1 : 0;
  record.pos_timewarp = s.pos_timewarp ? 1 : 0;
  record.input_mode = s.input_mode;
  const auto bytes = protocol::encode_settings_push(record);
  for (int i = 0; i < kPushRepeats; ++i) {
    (void)socket.send_to(bytes, to);  // a lost push is repeated by the next change
    std::this_thread::sleep_for(kPushSpacing);
  }
}

// Sleeps one period, waking early when asked to stop.
void wait_period(const std::atomic<bool>& stop, std::chrono::milliseconds period) {
  const auto until = std::chrono::steady_clock::now() + period;
  // Sleeps in steps of at most 50 ms, so a 1000 ms period takes about twenty steps and a stop
  // request is seen within 50 ms.
  while (!stop.load() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kStopCheck, until - std::chrono::steady_clock::now()));
}

void watch(const std::atomic<bool>& stop, net::UdpSocket socket, net::SocketAddress destination,
           std::chrono::milliseconds period) {
  Settings applied = current();
  auto last = mtime();
  diag::say(fmt::format("[ServerBuild] kest-D18-live: settings watcher armed -> {} (fovea=({:.2f},{:.2f}) plane_m={:.2f})",
                        destination.to_string(), applied.fovea_k, applied.fovea_aux, applied.plane_m));
  apply_locally(applied);
  while (!stop.load()) {
    wait_period(stop, period);
    if (stop.load()) break;
    const auto m = mtime();
    // Only the write time is compared; a file that disappears turns the time to none, which counts
    // as a change.
    if (m == last) continue;
    const Settings s = current();
    // The comparison is exact, so a change in any field, brightness included, triggers an apply
    // and a push.
    if (!(s == applied)) {
      apply_locally(s);
      push(socket, destination, s);
      diag::diag_log(fmt::format(
          "[ServerBuild] kest-D18-live: applied fovea=({:.2f},{:.2f}) plane_m={:.2f} brightness={:.2f} dequeue={} "
          "warp={} input={} -> {}",
          s.fovea_k, s.fovea_aux, s.plane_m, s.brightness, s.dequeue_fifo ? "FIFO" : "LATEST",
          s.pos_timewarp ? "per-pixel" : "plane", input_mode_name(s.input_mode), destination.to_string()));
      applied = s;
    }
    // Recorded even when the settings came out equal, so the same write time is not read again.
    last = m;
  }
}

}  // namespace

void Watcher::stop() {
  // An empty Watcher, as returned after a failed bind, has no thread and logs nothing.
  if (!thread_.joinable()) return;
  thread_.stop();
  diag::say("[ServerBuild] kest-D18-live: settings watcher stopped");
}

Watcher spawn_watcher(const net::IpAddress& client, uint16_t push_port, std::chrono::milliseconds period) {
  auto socket = net::UdpSocket::bind_ephemeral();
  if (!socket) {
    diag::complain(fmt::format("[Server] kest-D18-live: settings socket bind failed: {}", socket.error().message()));
    return Watcher{};
  }
  const net::SocketAddress destination(client, push_port);
  return Watcher(net::StoppableThread(
      [socket = std::make_shared<net::UdpSocket>(std::move(*socket)), destination, period](const std::atomic<bool>& stop) {
        watch(stop, std::move(*socket), destination, period);
      }));
}

}  // namespace tavsrv::settings
