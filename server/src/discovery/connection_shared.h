// What the connection thread shares with the stream: the sender and watcher
// slots and the stream's flags. The stream facade creates it and holds it by
// shared ownership, as do the connection thread and the encoder sink.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "settings/watcher.h"
#include "transport/depth_sender.h"
#include "transport/video_sender.h"

namespace tavsrv::discovery {

template <typename T>
struct Slot {
  std::mutex mutex;
  std::unique_ptr<T> content;
};

struct ConnectionShared {
  Slot<transport::VideoSender> video;
  Slot<transport::DepthSender> depth;
  Slot<settings::Watcher> watcher;
  std::atomic<bool> keyframe_request{false};
  // A re-announce of the connected client: the send path forces a keyframe
  // for it at most once per minimum interval, as a client can repeat it at will.
  std::atomic<bool> reannounce_keyframe{false};
  // Set when a client's video sender is installed; cleared while the client is silent.
  std::atomic<bool> connected{false};
  std::atomic<bool> stop{false};
};

}  // namespace tavsrv::discovery
