// A private PulseAudio server for tests: a null sink as the default sink and
// a native-protocol socket in a temporary folder. The constructor points
// PULSE_SERVER (and PULSE_RUNTIME_PATH) of this process at it, so children
// and libpulse clients created afterwards use it; the destructor stops it.
#pragma once

#include <string>
#include <sys/types.h>

namespace qv::audio::testing {

class PulseTestServer {
 public:
  PulseTestServer();
  ~PulseTestServer();
  PulseTestServer(const PulseTestServer&) = delete;
  PulseTestServer& operator=(const PulseTestServer&) = delete;

  bool Ready() const { return ready_; }
  const std::string& Error() const { return error_; }
  const std::string& ServerAddress() const { return server_; }

 private:
  bool WaitUntilAnswering();

  std::string dir_;
  std::string server_;
  std::string error_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace qv::audio::testing
