/*
 * Signal handlers only set a sig_atomic_t flag that stop_requested() reads; the flag can change
 * only after catch_stop_signals() has run.
 */
#include "stop_signal.h"

#include <csignal>

namespace headset_sim {
namespace {

volatile std::sig_atomic_t g_stop = 0;

void on_stop_signal(int) { g_stop = 1; }

}  // namespace

void catch_stop_signals() {
  std::signal(SIGINT, on_stop_signal);
  std::signal(SIGTERM, on_stop_signal);
}

bool stop_requested() { return g_stop != 0; }

}  // namespace headset_sim
