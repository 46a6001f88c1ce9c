#include "discovery/connection_loop.h"

#include <fmt/format.h>

#include <optional>

#include "diag/console.h"
#include "diag/drop_reporter.h"
#include "diag/line_rate.h"
#include "discovery/client_address.h"
#include "discovery/discovery.h"
#include "protocol/wire_constants.h"
#include "settings/config_cache.h"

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
  return true;
}

// The loop's view of its client: who owns the senders, and whether the
// stream is paused because the client went silent.
class ClientWatch {
 public:
  ClientWatch(ConnectionShared& shared, StreamGeometry geometry) : shared_(shared), geometry_(geometry) {}

  void on_request(Discovery& discovery, const net::SocketAddress& from) {
    const auto now = PeerClock::now();
    const bool same = remembered_ && *remembered_ == from.ip();
    if (!same && !is_client_address(from.ip()) && client_is_live(now)) {
      refused_.drop(from, "another headset is streaming");
      return;
    }
    // Published before the answer, so that the client's first tracking is taken.
    if (!same) publish_client_address(from.ip());
    discovery.announce_to(from, geometry_.width, geometry_.height, geometry_.fps, 1);
    since_ = now;
    if (same) {
      on_reannounce(from);
      return;
    }
    paused_ = false;
    remembered_.reset();
    if (connect_new_client(shared_, from, geometry_.fps)) remembered_ = from.ip();
  }

  // A client that was heard and then fell silent pauses the stream; when it
  // is heard again the stream resumes with a keyframe.
  void on_idle() {
    refused_.flush();
    if (!remembered_) return;
    const auto now = PeerClock::now();
    const auto heard = client_last_heard();
    if (!paused_ && heard && now - *heard > kSilentAfter && now - since_ > kSilentAfter) {
      paused_ = true;
      since_ = now;
      shared_.connected.store(false);
      diag::say(fmt::format("[Server] ffi: client {} silent for {:.1f} s — disconnected, video paused until it is heard again",
                            remembered_->to_string(), std::chrono::duration<double>(now - *heard).count()));
    } else if (paused_ && heard && *heard > since_) {
      resume("heard again");
    }
  }

 private:
  // The client asked again: it keeps the stream, and gets a keyframe (merged
  // with others that come faster than the send path allows them).
  void on_reannounce(const net::SocketAddress& from) {
    note_client_contact(from.ip());
    shared_.reannounce_keyframe.store(true);
    if (const auto held_back = reannounce_lines_.admit()) {
      const std::string more = *held_back ? fmt::format(" ({} more held back)", *held_back) : std::string();
      diag::say(fmt::format("[Server] ffi: re-announced to {} (already connected) — forcing keyframe (kest-D110){}",
                            from.to_string(), more));
    }
    resume("announced again");
  }

  void resume(const char* why) {
    if (!paused_) return;
    paused_ = false;
    shared_.keyframe_request.store(true);
    shared_.connected.store(true);
    diag::say(fmt::format("[Server] ffi: client {} {} — video resumes with a keyframe", remembered_->to_string(), why));
  }

  ConnectionShared& shared_;
  const StreamGeometry geometry_;
  std::optional<net::IpAddress> remembered_;
  PeerClock::time_point since_{};  // last (re)announce, or when the pause began
  bool paused_ = false;
  diag::DropReporter refused_{"[Server] discovery"};
  diag::LineRate reannounce_lines_;
};

}  // namespace

void run_connection_loop(std::shared_ptr<ConnectionShared> shared, StreamGeometry geometry, Discovery discovery) {
  // The announces carry the settings read here, on quiet polls and by the
  // watcher: no request makes the file be read.
  settings::refresh_config_cache();
  ClientWatch client(*shared, geometry);
  while (true) {
    const WaitOutcome outcome = discovery.wait_for_request(shared->stop);
    if (outcome.kind == WaitOutcome::Kind::Stopped) break;
    if (outcome.kind == WaitOutcome::Kind::Error) {
      diag::complain(fmt::format("[Server] ffi: discovery failed: {}", outcome.error.message()));
      break;
    }
    if (outcome.kind == WaitOutcome::Kind::Request) client.on_request(discovery, outcome.client);
    if (outcome.kind == WaitOutcome::Kind::Idle) settings::refresh_config_cache();
    client.on_idle();
  }
}

ConnectionThread::ConnectionThread(std::shared_ptr<ConnectionShared> shared, StreamGeometry geometry)
    : shared_(shared) {
  auto discovery = Discovery::bind();
  if (!discovery) {
    bind_error_ = discovery.error();
    return;
  }
  thread_ = std::thread([shared, geometry, bound = std::move(*discovery)]() mutable {
    run_connection_loop(shared, geometry, std::move(bound));
  });
}

ConnectionThread::~ConnectionThread() {
  shared_->stop.store(true);
  if (thread_.joinable()) thread_.join();
}

}  // namespace tavsrv::discovery
