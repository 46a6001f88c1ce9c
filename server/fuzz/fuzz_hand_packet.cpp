// libFuzzer target: the hand packet parser.
#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavsrv::fuzz::hand_packet(data, size);
  return 0;
}
