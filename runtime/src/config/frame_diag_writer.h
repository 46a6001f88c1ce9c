// Writes the frame loop's throttled diagnostic lines on a thread of its own,
// so that no frame call formats into a terminal or opens runtime.log: the
// frame thread only hands over a finished string.
//
// The lines and their order are unchanged; only the moment they reach the
// log moves off the frame path.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace tavrel {

enum class DiagLevel { Info, Warn, Error };

// A line for the runtime's default logger.
void PostLogLine(DiagLevel level, std::string line);
// A line for the diagnostics log runtime.log, as kest::DiagLog writes it.
void PostDiagFileLine(std::string tag, std::string text);
// Returns once every line posted before the call has been written.
void FlushFrameDiagnostics();

// Runs task on the writer's thread every period, beside the lines, until
// cleared; one task at a time, a new one replaces the old. Clearing returns
// once a call in progress has ended, so the task may use what its owner
// destroys after clearing it.
void SetPeriodicDiagTask(std::function<void()> task, std::chrono::milliseconds period);
void ClearPeriodicDiagTask();

}  // namespace tavrel
