#include "session/stream_counters.h"

namespace tavrel {

StreamCounters& ProcessStreamCounters() {
  // A plain static: unloading the library frees it.
  static StreamCounters counters;
  return counters;
}

}  // namespace tavrel
