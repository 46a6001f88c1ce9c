/*
 * Holds the process's single set of pipeline counters and formats them as the frame-pipeline line.
 * It also maps an encoder's name to its TAV_ENCODER_* code and copies the counters into the struct
 * that tav_stream_stats hands to C callers. Each counter is read with its own atomic load, so a
 * copy does not capture all counters at one instant.
 */
#include "ffi/pipeline_counters.h"

#include <fmt/format.h>

namespace tavsrv::ffi {

PipelineCounters& pipeline_counters() {
  // This is a function-local static, so it is built on the first call with thread-safe
  // initialisation and then shared by every stream in the process.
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

uint32_t encoder_code(std::string_view name) {
  // Each known code's own reported name is compared in turn. The first match wins, and a name that
  // matches none gives TAV_ENCODER_NONE.
  for (uint32_t code : {TAV_ENCODER_X265, TAV_ENCODER_LIBAVCODEC_X265, TAV_ENCODER_VAAPI, TAV_ENCODER_NVENC}) {
    if (name == tav_encoder_name(code)) return code;
  }
  return TAV_ENCODER_NONE;
}

void copy_stream_stats(const PipelineCounters& c, TavStreamStats* out) {
  out->frames_sent = c.udp_frames_sent.load();
  out->video_bytes_sent = c.video_bytes_sent.load();
  out->keyframes = c.vt_callback_keyframes.load();
  out->keyframe_requests = c.keyframe_requests.load();
  out->forced_keyframes = c.forced_keyframes.load();
  out->refresh = c.refresh.load();
  out->audio_packets_sent = c.audio_packets_sent.load();
  out->encoder = c.encoder.load();
  // The histograms copy themselves into the nested out-fields through their own copy_to.
  c.conversion_ms.copy_to(&out->conversion);
  c.encode_ms.copy_to(&out->encode);
  c.send_ms.copy_to(&out->send);
  c.submit_to_sent_ms.copy_to(&out->submit_to_sent);
}

}  // namespace tavsrv::ffi

extern "C" bool tav_stream_stats(TavStreamStats* stats) {
  // This is the only false return. Otherwise the current counters are copied, and they are zero
  // before anything has counted.
  if (stats == nullptr) return false;
  tavsrv::ffi::copy_stream_stats(tavsrv::ffi::pipeline_counters(), stats);
  return true;
}
