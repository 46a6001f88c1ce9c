/*
 * Binds the discovery socket, waits for valid ClientConnect requests and answers them with a
 * ServerAnnounce. wait_for_request polls until a valid request, an empty poll, an error or the
 * stop flag, and records whether that request's log line got past the per-source throttle.
 * announce_to, called after a Request, uses that record to decide whether to write its own lines,
 * so the two calls are meant to be made in that order for the same client.
 */
#include "discovery/discovery.h"

#include <fmt/format.h>

#include <array>

#include "diag/console.h"
#include "diag/diag_log.h"
#include "discovery/foveation_params.h"
#include "net/listen_address.h"
#include "protocol/client_connect.h"
#include "settings/current.h"

namespace tavsrv::discovery {

net::Result<Discovery> Discovery::bind() {
  const net::SocketAddress local(net::listen_address(), protocol::kDiscoveryPort);
  // The receive timeout from kReceivePoll is what makes recv_from return an empty poll, so the
  // loop can see the stop flag and return Idle.
  auto socket = net::bind_reusable_udp(local, net::kReceivePoll);
  if (!socket) return socket.error();
  const auto bound_to = socket->local_address();
  // Written as Some(...) or None in the log when the bound address cannot be read back.
  const std::string bound = bound_to ? "Some(" + bound_to->to_string() + ")" : std::string("None");
  diag::say(fmt::format(
      "[Server] discovery (kest-3a-discdiag): bound + listening on {} wall_clock_ms={} (reply path = UNICAST to "
      "sender; no broadcast / no interface selection)",
      bound, diag::wall_clock_ms()));
  return Discovery(std::move(*socket));
}

WaitOutcome Discovery::wait_for_request(const std::atomic<bool>& stop) {
  std::array<uint8_t, protocol::kClientConnectReadLimit> buffer{};
  while (true) {
    // Checked before every receive, so invalid datagrams arriving back to back never keep the loop
    // from stopping.
    if (stop.load()) return {WaitOutcome::Kind::Stopped, {}, {}};
    auto received = socket_.recv_from(buffer);
    if (!received) {
      // Held-back counts are also flushed on a failed receive, so a quiet socket still reports
      // lines the throttle suppressed earlier.
      report_held_back();
      if (net::is_empty_poll(received.error())) return {WaitOutcome::Kind::Idle, {}, {}};
      return {WaitOutcome::Kind::Error, {}, received.error()};
    }
    // Only the received length is validated, not the whole buffer; anything longer than
    // kClientConnectReadLimit is cut to the buffer size by the receive.
    const bool valid = protocol::is_valid_client_connect(std::span(buffer.data(), received->length));
    // Records the throttle's verdict for this datagram; after a Request this is the verdict for
    // the request being answered.
    last_request_logged_ = lines_.admit(received->from.ip());
    if (last_request_logged_)
      diag::say(fmt::format("[Server] discovery: recv {}B from {} wall_clock_ms={} valid_ClientConnect={}",
                            received->length, received->from.to_string(), diag::wall_clock_ms(), valid));
    report_held_back();
    // An invalid datagram returns nothing and the loop receives again.
    if (valid) return {WaitOutcome::Kind::Request, received->from, {}};
  }
}

void Discovery::report_held_back() {
  if (const auto held = lines_.take_held_back())
    diag::say(fmt::format("[Server] discovery: {} more datagram lines held back (per-source limit)", *held));
}

void Discovery::announce_to(const net::SocketAddress& client, uint32_t width, uint32_t height, uint32_t fps,
                            uint8_t byte7) {
  // Environment and settings are read on every announce, so a changed value reaches the next
  // client or re-announce without a restart.
  const FoveationParams fov = foveation_params_from_env();
  const settings::Settings live = settings::last_read();
  protocol::ServerAnnounce announce;
  announce.byte7 = byte7;
  announce.width = width;
  announce.height = height;
  announce.fps = fps;
  announce.foveation_enabled = fov.enabled ? 1 : 0;
  // Copies both elements of each two-element foveation pair.
  for (int i = 0; i < 2; ++i) {
    announce.center_size[i] = fov.center_size[i];
    announce.shift[i] = fov.shift[i];
    announce.edge_ratio[i] = fov.edge_ratio[i];
  }
  announce.fov_render_scale = fov.fov_render_scale;
  announce.fovea_k = live.fovea_k;
  announce.fovea_aux = live.fovea_aux;
  announce.plane_m = live.plane_m;

  const auto bytes = protocol::encode_server_announce(announce);
  auto sent = socket_.send_to(bytes, client);
  // The send has already happened; only the log lines depend on the throttle, and a send error is
  // not returned to the caller.
  if (!last_request_logged_) return;
  diag::say(fmt::format(
      "[ServerBuild] foveation params: enabled={} center=({:.3f},{:.3f}) shift=({:.3f},{:.3f}) edge=({:.3f},{:.3f})",
      fov.enabled ? 1 : 0, fov.center_size[0], fov.center_size[1], fov.shift[0], fov.shift[1], fov.edge_ratio[0],
      fov.edge_ratio[1]));
  diag::say(fmt::format("[ServerBuild] overfill: fov_render_scale={:.3f}", fov.fov_render_scale));
  diag::diag_log(fmt::format("[ServerBuild] client-push: fovea=({:.2f},{:.2f}) plane_m={:.2f} overfill={:.3f} from={}",
                             live.fovea_k, live.fovea_aux, live.plane_m, fov.fov_render_scale, client.to_string()));
  // Ok carries the value send_to returned, Err the error's message.
  const std::string result = sent ? fmt::format("Ok({})", *sent) : fmt::format("Err({})", sent.error().message());
  diag::say(fmt::format("[Server] discovery: sent ServerAnnounce -> {} (UNICAST) wall_clock_ms={} result={}",
                        client.to_string(), diag::wall_clock_ms(), result));
}

}  // namespace tavsrv::discovery
