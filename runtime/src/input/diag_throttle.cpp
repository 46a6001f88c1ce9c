/*
 * Builds the default sink, which forwards each tag and text to PostDiagFileLine.
 */
#include "input/diag_throttle.h"

#include "config/frame_diag_writer.h"

namespace tavrel {

DiagSink BackgroundDiagSink() {
  return [](const char* tag, std::string text) { PostDiagFileLine(tag, std::move(text)); };
}

}  // namespace tavrel
