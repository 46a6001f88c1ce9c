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
  std::atomic<bool> connected{false};  // stays set once a video sender was installed
  std::atomic<bool> stop{false};
};

}  // namespace tavsrv::discovery
