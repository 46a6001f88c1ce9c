// Image captures uploaded by the headset over TCP, stored as files.
#pragma once

#include <atomic>
#include <chrono>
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

// What one client may take of the machine through this channel.
struct CaptureLimits {
  // From the first byte of a record's header to its last payload byte.
  std::chrono::milliseconds upload_deadline{30'000};
  size_t max_files = kMaxCaptureFiles;
  // The folder's size; the oldest captures go first, the newest always stays.
  uint64_t max_bytes = uint64_t{256} << 20;
  // Connections served at once, so that one stalled upload cannot block
  // another; when all are taken, the one idle the longest gives way.
  size_t max_connections = 4;
  // A new connection that has not sent a whole header by then is closed.
  std::chrono::milliseconds first_header_deadline{2'000};
};

struct Receiver {
  net::Receiver thread;
  std::shared_ptr<std::atomic<uint64_t>> files = std::make_shared<std::atomic<uint64_t>>(0);

  bool listening() const { return thread.listening(); }
  uint64_t received() const { return files->load(); }
  void stop() { thread.stop(); }
};

// "<wall ms>_<id, at least 6 digits>_<kind name>.<extension>"
std::string capture_file_name(int64_t wall_ms, const protocol::CaptureHeader& header);
// Deletes the lowest-named (oldest) capture files until at most max_files
// remain and together they hold at most max_bytes; the newest one is always
// kept. Files being written (".<name>.part") are not touched.
void prune_folder(const std::filesystem::path& folder, size_t max_files, uint64_t max_bytes = UINT64_MAX);
// The folder captures land in: <logs>/captures on the standard port, else
// <temp>/kest_capture_test. Empty when the logs folder is unknown.
std::filesystem::path capture_folder(bool standard_port);

// Only the stream's peer may upload; other addresses are refused at once.
Receiver spawn_receiver_on(uint16_t port, CaptureLimits limits = {});
inline Receiver spawn_receiver() { return spawn_receiver_on(protocol::kCapturePort); }

}  // namespace tavsrv::capture
