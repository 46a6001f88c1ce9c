// libFuzzer target: the idr request parser.
#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavsrv::fuzz::idr_request(data, size);
  return 0;
}
