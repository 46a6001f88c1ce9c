#include "discovery/connection_loop.h"

#include <fmt/format.h>

#include <optional>

#include "diag/console.h"
#include "discovery/client_address.h"
#include "discovery/discovery.h"
#include "protocol/wire_constants.h"

namespace tavsrv::discovery {
namespace {

void install_depth_sender(ConnectionShared& shared, const net::IpAddress& client) {
  const net::SocketAddress destination(client, protocol::kDepthPort);
  auto sender = transport::DepthSender::create(destination);
  if (!sender) {
    diag::complain(fmt::format("[Server] ffi: kest-9b-depth DepthSender::new failed (video unaffected): {}",
                               sender.error().message()));
    return;
  }
  {
    std::lock_guard lock(shared.depth.mutex);
    shared.depth.content = std::move(*sender);
  }
  diag::say(fmt::format("[Server] ffi: kest-9b-depth channel -> {}", destination.to_string()));
}

void install_watcher(ConnectionShared& shared, const net::IpAddress& client) {
  auto watcher = std::make_unique<settings::Watcher>(settings::spawn_watcher(client));
  std::lock_guard lock(shared.watcher.mutex);
  if (shared.watcher.content) shared.watcher.content->stop();
  shared.watcher.content = std::move(watcher);
}

// A new client address: returns false when no video sender could be made.
bool connect_new_client(ConnectionShared& shared, const net::SocketAddress& client, uint32_t fps) {
  shared.keyframe_request.store(true);
  const net::SocketAddress video_destination(client.ip(), protocol::kVideoPort);
  auto sender = transport::VideoSender::create(video_destination, fps);
  if (!sender) {
    diag::complain(fmt::format("[Server] ffi: VideoSender::new failed: {}", sender.error().message()));
    return false;
  }
  {
    std::lock_guard lock(shared.video.mutex);
    shared.video.content = std::move(*sender);
  }
  shared.connected.store(true);
  diag::say(fmt::format("[Server] ffi: client {} connected, video -> {}", client.to_string(),
                        video_destination.to_string()));
  install_depth_sender(shared, client.ip());
  install_watcher(shared, client.ip());
  publish_client_address(client.ip());
  return true;
}

}  // namespace

void run_connection_loop(std::shared_ptr<ConnectionShared> shared, StreamGeometry geometry) {
  auto discovery = Discovery::bind();
  if (!discovery) {
    diag::complain(fmt::format("[Server] ffi: discovery bind failed: {}", discovery.error().message()));
    return;
  }
  std::optional<net::IpAddress> remembered;
  while (true) {
    const WaitOutcome outcome = discovery->wait_for_client(geometry.width, geometry.height, geometry.fps, 1, shared->stop);
    if (outcome.kind == WaitOutcome::Kind::Stopped) break;
    if (outcome.kind == WaitOutcome::Kind::Error) {
      diag::complain(fmt::format("[Server] ffi: discovery failed: {}", outcome.error.message()));
      break;
    }
    if (remembered && *remembered == outcome.client.ip()) {
      shared->keyframe_request.store(true);
      diag::say(fmt::format("[Server] ffi: re-announced to {} (already connected) — forcing keyframe (kest-D110)",
                            outcome.client.to_string()));
      continue;
    }
    if (connect_new_client(*shared, outcome.client, geometry.fps)) remembered = outcome.client.ip();
  }
}

ConnectionThread::ConnectionThread(std::shared_ptr<ConnectionShared> shared, StreamGeometry geometry)
    : shared_(shared), thread_([shared, geometry] { run_connection_loop(shared, geometry); }) {}

ConnectionThread::~ConnectionThread() {
  shared_->stop.store(true);
  if (thread_.joinable()) thread_.join();
}

}  // namespace tavsrv::discovery
