// Decodes the received video with libavcodec's HEVC decoder (10-bit), checks
// every unit's metadata, and can keep the stream as an Annex-B file and
// decoded pictures as PNG. Decoding runs on a thread of its own so that the
// receiving thread never waits for it; units are passed on to the next sink.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "access_unit_sink.h"
#include "decode_options.h"
#include "decode_report.h"
#include "hevc_decoder.h"
#include "metadata_check.h"
#include "stream_stats.h"

namespace headset_sim {

class DecodingSink final : public AccessUnitSink {
 public:
  // Called on the decoding thread for every decoded picture, with the
  // metadata of the unit it came from.
  using PictureHook =
      std::function<void(const tavsrv::protocol::FrameMetadata&, const qv::video::testing::DecodedPicture&)>;

  // Called on the decoding thread when a unit's picture leaves the decoder,
  // with the moment it did; no pixels are kept for it.
  using DecodedHook =
      std::function<void(const tavsrv::protocol::FrameMetadata&, std::chrono::steady_clock::time_point)>;

  // next may be null. Throws when the decoder or the stream file cannot be opened.
  DecodingSink(DecodeOptions options, AccessUnitSink* next, PictureHook hook = {}, DecodedHook decoded = {});
  ~DecodingSink() override;
  DecodingSink(const DecodingSink&) = delete;
  DecodingSink& operator=(const DecodingSink&) = delete;

  void on_video_unit(const VideoUnit& unit) override;
  void on_depth_unit(const DepthUnit& unit) override;

  // Decodes everything queued, flushes the decoder and stops the thread.
  void finish();
  DecodeReport report() const;

 private:
  struct Pending {
    alignas(8) tavsrv::protocol::FrameMetadata metadata;
    std::vector<uint8_t> bytes;
    std::chrono::steady_clock::time_point first_fragment;
    std::chrono::steady_clock::time_point completed;
  };
  // One frame's way through the headset, in steady-clock time.
  struct FrameStages {
    uint64_t frame = 0;
    std::chrono::steady_clock::time_point first_fragment, completed, decode_start, decoded;
  };
  void run();
  void decode_one(Pending& unit);
  void take_pictures(std::vector<qv::video::testing::DecodedPicture>& pictures);
  void note_problems(const std::vector<std::string>& problems);  // with the lock held
  void write_stage_trace() const;

  DecodeOptions options_;
  AccessUnitSink* next_;
  PictureHook hook_;
  DecodedHook decoded_hook_;
  MetadataCheck metadata_check_;
  std::unique_ptr<qv::video::testing::HevcDecoder> decoder_;
  bool with_pixels_ = false;  // someone looks at the decoded pixels
  std::ofstream dump_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Pending> queue_;
  bool finishing_ = false;
  DecodeReport report_;
  std::vector<double> decode_ms_;
  std::vector<double> receipt_to_decoded_ms_;
  std::vector<double> motion_to_decoded_ms_;
  std::vector<FrameStages> stages_;  // decoding thread only until it has ended
  std::deque<tavsrv::protocol::FrameMetadata> awaiting_picture_;  // decoding thread only
  std::thread thread_;
};

}  // namespace headset_sim
