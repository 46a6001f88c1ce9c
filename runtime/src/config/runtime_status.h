// The status file runtime_status.json that the dashboard polls: whether an
// application has the runtime loaded and whether a headset is streaming.
#pragma once

#include <cstdint>
#include <string>

namespace tavrel {

class RuntimeStatus {
 public:
  struct Snapshot {
    std::string state = "idle";
    std::string transport;
    std::string client_name;
    std::string client_ip;
    std::string application_name;
    // The video encoder the stream opened last ("x265", "vaapi", ...);
    // empty before one opened.
    std::string encoder;
  };

  // Each updates the in-memory status and rewrites the file.
  static void SetApplicationName(const std::string& name);
  static void ClearApplicationName();
  static void SetIdle();
  static void SetStreaming(const std::string& transport, const std::string& client_name);
  static void SetClientIp(const std::string& ip);
  // Rewrites the file only when the name differs from the one it shows.
  static void SetEncoder(const std::string& name);

  static Snapshot Current();

  // The document as written, members in fixed order.
  static std::string Document(const Snapshot& status, int process_id, int64_t updated_at_unix_ms);
  static std::string DeviceTypeForClient(const std::string& client_name);
  static std::string EscapeJsonString(const std::string& text);
  // Writes through TemporaryPathFor(path) and a rename; false when nothing
  // was replaced.
  static bool WriteFileAtomically(const std::string& path, const std::string& document);
  // path + "." + this process's id + ".tmp": every runtime process writes its
  // own temporary file, so one never renames another's half-written file.
  static std::string TemporaryPathFor(const std::string& path);
};

}  // namespace tavrel
