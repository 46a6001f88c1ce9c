/*
 * Forks and execs a test program from an argument list, then SIGKILLs and reaps it in Stop, which
 * the destructor also calls; a failed exec makes the child exit with 127.
 */
#include "child_process.h"

#include <csignal>
#include <unistd.h>
#include <sys/wait.h>

namespace qv::audio::testing {

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    execvp(args[0], args.data());
    _exit(127);
  }
}

ChildProcess::~ChildProcess() { Stop(); }

void ChildProcess::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace qv::audio::testing
