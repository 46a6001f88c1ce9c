// Process-wide counters of the streaming pipeline, never reset.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "ffi/timing_histogram.h"

namespace tavsrv::ffi {

struct PipelineCounters {
  std::atomic<uint64_t> encode_submit{0};
  std::atomic<uint64_t> encode_submit_ok{0};
  std::atomic<uint64_t> encode_submit_error{0};
  std::atomic<uint64_t> vt_callback{0};
  std::atomic<uint64_t> vt_callback_keyframes{0};
  std::atomic<uint64_t> vt_callback_pframes{0};
  std::atomic<uint64_t> metadata_token_missing{0};
  std::atomic<uint64_t> packetized{0};
  std::atomic<uint64_t> udp_frames_sent{0};
  std::atomic<uint64_t> pool_drops{0};
  std::atomic<uint64_t> video_bytes_sent{0};
  std::atomic<uint64_t> keyframe_requests{0};
  std::atomic<uint64_t> forced_keyframes{0};
  std::atomic<uint32_t> refresh{0};  // of the stream last started: TAV_REFRESH_*
  std::atomic<uint64_t> audio_packets_sent{0};
  std::atomic<uint32_t> encoder{0};  // of the encoder opened last: TAV_ENCODER_*
  TimingHistogram conversion_ms;
  TimingHistogram encode_ms;
  TimingHistogram send_ms;
  TimingHistogram submit_to_sent_ms;
};

PipelineCounters& pipeline_counters();
// The "frame-pipeline-v2" line.
std::string pipeline_counters_line();
// TAV_ENCODER_* of an encoder's name (vt_encoder_name); none when unknown.
uint32_t encoder_code(std::string_view name);
// What tav_stream_stats hands out.
void copy_stream_stats(const PipelineCounters& counters, TavStreamStats* out);

}  // namespace tavsrv::ffi
