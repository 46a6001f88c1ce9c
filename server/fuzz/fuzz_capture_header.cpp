// libFuzzer target: the capture header parser.
#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavsrv::fuzz::capture_header(data, size);
  return 0;
}
