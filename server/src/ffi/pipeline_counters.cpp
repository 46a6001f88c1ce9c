#include "ffi/pipeline_counters.h"

#include <fmt/format.h>

namespace tavsrv::ffi {

PipelineCounters& pipeline_counters() {
  static PipelineCounters counters;
  return counters;
}

std::string pipeline_counters_line() {
  const PipelineCounters& c = pipeline_counters();
  return fmt::format(
      "[Server] frame-pipeline-v2 half=server encode_submit={} encode_submit_ok={} encode_submit_error={} "
      "vt_callback={} vt_callback_keyframes={} vt_callback_pframes={} metadata_token_missing={} packetized={} "
      "udp_frames_sent={}",
      c.encode_submit.load(), c.encode_submit_ok.load(), c.encode_submit_error.load(), c.vt_callback.load(),
      c.vt_callback_keyframes.load(), c.vt_callback_pframes.load(), c.metadata_token_missing.load(),
      c.packetized.load(), c.udp_frames_sent.load());
}

}  // namespace tavsrv::ffi
