/*
 * Keeps one process-wide status snapshot behind a single mutex and mirrors it to the status file.
 * Each setter takes the lock, changes fields, and calls WriteCurrent while still holding it, so
 * file writes from different threads never interleave and each write shows a whole snapshot.
 * Document renders the snapshot as fixed-order JSON, deriving device_type from the client name at
 * render time. WriteFileAtomically hands that text to the whole-file writer with a per-process
 * temporary name. A failed write leaves the memory updated and is retried by the next change.
 */
#include "config/runtime_status.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>

#include "config/config.h"
#include "config/diag_log.h"
#include "config/whole_file.h"
#include "tavrel/runtime_platform.h"

namespace tavrel {
namespace {

// Plain statics: the library may be unloaded and loaded again by the
// OpenXR loader, and heap singletons would then be lost on every unload.
std::mutex& StatusMutex() {
  static std::mutex mutex;
  return mutex;
}

RuntimeStatus::Snapshot& State() {
  static RuntimeStatus::Snapshot status;
  return status;
}

// Called with the mutex held.
void WriteCurrent() {
  try {
    // An empty status path turns the file off; the snapshot in memory still changes.
    const std::string& path = Config::Get().StatusFilePath();
    if (path.empty()) return;
    RuntimeStatus::WriteFileAtomically(
        path, RuntimeStatus::Document(State(), runtime_platform::ProcessId(), kest::WallClockMillis()));
  } catch (...) {
    // The next change tries again; the in-memory status keeps the new values.
  }
}

// Only the connection fields reset; client_ip, application_name and encoder keep their values.
void ClearConnection(RuntimeStatus::Snapshot& status) {
  status.state = "idle";
  status.transport.clear();
  status.client_name.clear();
}

}  // namespace

void RuntimeStatus::SetApplicationName(const std::string& name) {
  std::lock_guard lock(StatusMutex());
  State().application_name = name;
  // A new application starts disconnected, so the previous stream's state is not shown against it.
  ClearConnection(State());
  WriteCurrent();
}

void RuntimeStatus::ClearApplicationName() {
  std::lock_guard lock(StatusMutex());
  State().application_name.clear();
  ClearConnection(State());
  WriteCurrent();
}

void RuntimeStatus::SetIdle() {
  std::lock_guard lock(StatusMutex());
  ClearConnection(State());
  WriteCurrent();
}

void RuntimeStatus::SetStreaming(const std::string& transport, const std::string& client_name) {
  std::lock_guard lock(StatusMutex());
  State().state = "streaming";
  State().transport = transport;
  State().client_name = client_name;
  WriteCurrent();
}

void RuntimeStatus::SetClientIp(const std::string& ip) {
  std::lock_guard lock(StatusMutex());
  State().client_ip = ip;
  WriteCurrent();
}

RuntimeStatus::Snapshot RuntimeStatus::Current() {
  std::lock_guard lock(StatusMutex());
  // Returns a copy taken under the lock, so callers never see a half-updated snapshot.
  return State();
}

std::string RuntimeStatus::DeviceTypeForClient(const std::string& client_name) {
  if (client_name.empty()) return "";
  std::string lower = client_name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto contains = [&](const char* word) { return lower.find(word) != std::string::npos; };
  // The checks run in order and the first substring match wins, with the first phrase tested
  // before the broader single words. Example: "Desktop Viewer" lowercases to "desktop viewer",
  // matches none of the earlier words, then hits "viewer" and gives "simulator".
  if (contains("quorvane client")) return "vision_pro";
  if (contains("quest")) return "quest";
  if (contains("pico")) return "pico";
  if (contains("vision")) return "vision_pro";
  if (contains("simulator") || contains("viewer")) return "simulator";
  return "unknown";
}

std::string RuntimeStatus::EscapeJsonString(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

void RuntimeStatus::SetEncoder(const std::string& name) {
  std::lock_guard lock(StatusMutex());
  // When the name is the same there is no rewrite, so repeated opens of one encoder leave the file
  // untouched.
  if (State().encoder == name) return;
  State().encoder = name;
  WriteCurrent();
}

std::string RuntimeStatus::Document(const Snapshot& status, int process_id, int64_t updated_at_unix_ms) {
  auto quoted = [](const std::string& text) { return "\"" + EscapeJsonString(text) + "\""; };
  return fmt::format(
      "{{\n"
      "  \"state\": {},\n"
      "  \"transport\": {},\n"
      "  \"device_type\": {},\n"
      "  \"client_name\": {},\n"
      "  \"client_ip\": {},\n"
      "  \"application_name\": {},\n"
      "  \"encoder\": {},\n"
      "  \"process_id\": {},\n"
      "  \"updated_at_unix_ms\": {}\n"
      "}}\n",
      quoted(status.state), quoted(status.transport), quoted(DeviceTypeForClient(status.client_name)),
      quoted(status.client_name), quoted(status.client_ip), quoted(status.application_name), quoted(status.encoder), process_id,
      updated_at_unix_ms);
}

std::string RuntimeStatus::TemporaryPathFor(const std::string& path) { return ProcessTemporaryPath(path); }

bool RuntimeStatus::WriteFileAtomically(const std::string& path, const std::string& document) {
  return WriteFileWhole(path, document, TemporaryPathFor(path));
}

}  // namespace tavrel
