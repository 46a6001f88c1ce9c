// libFuzzer target: the tracking value filter and what follows it.
#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavsrv::fuzz::tracking_filter(data, size);
  return 0;
}
