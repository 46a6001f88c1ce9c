// A child process with its output in a file, started with extra environment
// variables and waited for with a deadline.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace qv_e2e {

class ChildProcess {
 public:
  // Starts program with args; stdout and stderr go to output_path.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& extra_env, const std::string& output_path);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  // The exit status (0-255), or -1 when it did not end in time (it is then
  // killed) or ended by a signal.
  int Wait(std::chrono::seconds deadline);
  // Asks the process to end (SIGTERM), then waits for it as Wait does.
  int Stop(std::chrono::seconds deadline);

 private:
  pid_t pid_ = -1;
};

std::string ReadFile(const std::string& path);

}  // namespace qv_e2e
