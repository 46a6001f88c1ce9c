// A child program for tests, killed and reaped when the object goes.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace qv::audio::testing {

class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // Kills the child and reaps it; afterwards its pid names no process.
  void Stop();

 private:
  pid_t pid_ = -1;
};

}  // namespace qv::audio::testing
