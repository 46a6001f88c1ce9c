// Ctrl-C or SIGTERM ends headset-sim's run early, and it still prints and
// writes its summary.
#pragma once

namespace headset_sim {

// Catches SIGINT and SIGTERM from now on.
void catch_stop_signals();
// True once one of them arrived.
bool stop_requested();

}  // namespace headset_sim
