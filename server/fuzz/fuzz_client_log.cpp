// libFuzzer target: the client log parser.
#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavsrv::fuzz::client_log(data, size);
  return 0;
}
