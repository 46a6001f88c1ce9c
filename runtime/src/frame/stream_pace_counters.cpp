#include "frame/stream_pace_counters.h"

namespace tavrel {

StreamPaceCounters& ProcessStreamPaceCounters() {
  // A plain static: unloading the library frees it.
  static StreamPaceCounters counters;
  return counters;
}

}  // namespace tavrel
