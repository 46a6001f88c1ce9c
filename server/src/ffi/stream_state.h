// The object behind a TavStream handle. Shared pieces (slots, flags, the
// metadata ring) are also held by the connection thread and the encoder sink.
#pragma once

#include <memory>

#include "capture/capture_receiver.h"
#include "clientlog/clientlog_receiver.h"
#include "control/control_receiver.h"
#include "discovery/connection_loop.h"
#include "discovery/connection_shared.h"
#include "ffi/encoder_rate.h"
#include "ffi/gap_window.h"
#include "ffi/keyframe_scheduler.h"
#include "ffi/metadata_ring.h"
#include "ffi/perf_window.h"
#include "ffi/stream_config.h"
#include "net/receiver.h"
#include "tav/encoder.h"
#include "tav/tav_stream.h"

struct TavStream {
  explicit TavStream(const tavsrv::ffi::StreamConfig& c)
      : config(c), keyframes(c.gop, c.idr_min_interval, c.refresh), perf(std::chrono::steady_clock::now()), submit_gaps("videotoolbox-encode-submit") {}

  tavsrv::ffi::StreamConfig config;
  std::shared_ptr<tavsrv::discovery::ConnectionShared> shared = std::make_shared<tavsrv::discovery::ConnectionShared>();
  std::shared_ptr<tavsrv::ffi::MetadataRing> ring = std::make_shared<tavsrv::ffi::MetadataRing>();
  tavsrv::control::Receiver control;
  tavsrv::capture::Receiver capture;
  tavsrv::net::Receiver hands;
  tavsrv::clientlog::Receiver clientlog;
  std::unique_ptr<tavsrv::discovery::ConnectionThread> connection;
  std::unique_ptr<tav::Encoder> encoder;
  // Fed by the send path and the encoder's sink; read by the frame pacing.
  std::shared_ptr<tavsrv::ffi::EncoderRate> rate = std::make_shared<tavsrv::ffi::EncoderRate>();
  tavsrv::ffi::KeyframeScheduler keyframes;
  tavsrv::ffi::PerfWindow perf;
  tavsrv::ffi::GapWindow submit_gaps;
};
