/*
 * Starts a private pulseaudio daemon in a fresh temporary folder, driven by a generated script
 * that loads a null sink and a unix socket, and points this process's PULSE_SERVER and
 * PULSE_RUNTIME_PATH at it. The constructor forks the daemon, then polls it with ServerAnswers
 * until a libpulse context reaches READY or the child exits; Ready and Error report the outcome.
 * The destructor stops the daemon with SIGTERM, escalating to SIGKILL, clears PULSE_SERVER and
 * deletes the folder.
 */
#include "pulse_test_server.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <sys/wait.h>

namespace qv::audio::testing {

namespace {

// One synchronous connection attempt with a plain mainloop.
bool ServerAnswers() {
  pa_mainloop* loop = pa_mainloop_new();
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "probe");
  bool ready = false;
  // NOAUTOSPAWN keeps libpulse from starting a server of its own while this one is not up yet.
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    // Up to 200 non-blocking iterations 5 ms apart, so one probe gives up after roughly one
    // second.
    for (int i = 0; i < 200; ++i) {
      pa_mainloop_iterate(loop, 0, nullptr);
      pa_context_state_t state = pa_context_get_state(context);
      if (state == PA_CONTEXT_READY) { ready = true; break; }
      if (!PA_CONTEXT_IS_GOOD(state)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  pa_context_disconnect(context);
  pa_context_unref(context);
  pa_mainloop_free(loop);
  return ready;
}

}  // namespace

PulseTestServer::PulseTestServer() {
  // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array.
  char pattern[] = "/tmp/qv-pulse-XXXXXX";
  if (!mkdtemp(pattern)) {
    error_ = "mkdtemp failed";
    return;
  }
  dir_ = pattern;
  const std::string socket = dir_ + "/native";
  const std::string script = dir_ + "/server.pa";
  {
    std::ofstream out(script);
    out << "load-module module-null-sink sink_name=qv_test_sink rate=48000\n"
        << "load-module module-native-protocol-unix socket=" << socket << " auth-anonymous=1\n"
        << "set-default-sink qv_test_sink\n";
  }
  server_ = "unix:" + socket;
  const std::string runtime = dir_ + "/runtime";
  const std::string state = dir_ + "/state";
  const std::string log = dir_ + "/pulseaudio.log";

  pid_ = fork();
  if (pid_ == 0) {
    // Runs only in the child: HOME and the runtime and state paths point into the temporary
    // folder, and stderr goes to the log file that Error names.
    setenv("HOME", dir_.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", runtime.c_str(), 1);
    setenv("PULSE_STATE_PATH", state.c_str(), 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    FILE* sink = freopen(log.c_str(), "w", stderr);
    (void)sink;
    // -n: no default script; --system=false and --disallow-exit keep a root
    // user's per-session server alive; no shared memory keeps it portable.
    execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--system=false",
           "--exit-idle-time=-1", "--disallow-exit", "--disable-shm=true",
           "--use-pid-file=false", "--log-target=stderr", "-F", script.c_str(),
           static_cast<char*>(nullptr));
    // Reached only when execlp fails, for example when pulseaudio is not on PATH; the parent then
    // sees the child exit in WaitUntilAnswering.
    _exit(127);
  }
  if (pid_ < 0) {
    error_ = "fork failed";
    return;
  }
  // Set only in the parent, after fork, so libpulse clients and children started later connect to
  // the test socket.
  setenv("PULSE_SERVER", server_.c_str(), 1);
  setenv("PULSE_RUNTIME_PATH", runtime.c_str(), 1);
  ready_ = WaitUntilAnswering();
  if (!ready_) error_ = "pulseaudio did not answer; see " + log;
}

bool PulseTestServer::WaitUntilAnswering() {
  // 100 rounds of a probe plus a 100 ms sleep, so roughly ten seconds before giving up.
  for (int attempt = 0; attempt < 100; ++attempt) {
    int status = 0;
    // A reaped child means the daemon died; clearing pid_ keeps the destructor from signalling
    // that pid.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    if (ServerAnswers()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

PulseTestServer::~PulseTestServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    // Gives the daemon about 2.5 s (50 rounds of 50 ms) to exit on SIGTERM before SIGKILL.
    for (int i = 0; i < 50 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  unsetenv("PULSE_SERVER");
  if (!dir_.empty()) {
    std::string command = "rm -rf '" + dir_ + "'";
    int rc = std::system(command.c_str());
    (void)rc;
  }
}

}  // namespace qv::audio::testing
