// Image captures uploaded by the headset over TCP, stored as files.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "net/receiver.h"
#include "protocol/capture_header.h"
#include "protocol/wire_constants.h"

namespace tavsrv::capture {

inline constexpr size_t kMaxCaptureFiles = 150;
// Consecutive silent periods (about 2 s each) after which a connection is dropped.
inline constexpr int kMaxSilentPeriods = 16;

struct Receiver {
  net::Receiver thread;
  std::shared_ptr<std::atomic<uint64_t>> files = std::make_shared<std::atomic<uint64_t>>(0);

  bool listening() const { return thread.listening(); }
  uint64_t received() const { return files->load(); }
  void stop() { thread.stop(); }
};

// "<wall ms>_<id, at least 6 digits>_<kind name>.<extension>"
std::string capture_file_name(int64_t wall_ms, const protocol::CaptureHeader& header);
// Deletes the lowest-named entries until at most `keep` remain.
void prune_folder(const std::filesystem::path& folder, size_t keep);
// The folder captures land in: <logs>/captures on the standard port, else
// <temp>/kest_capture_test. Empty when the logs folder is unknown.
std::filesystem::path capture_folder(bool standard_port);

Receiver spawn_receiver_on(uint16_t port);
inline Receiver spawn_receiver() { return spawn_receiver_on(protocol::kCapturePort); }

}  // namespace tavsrv::capture
