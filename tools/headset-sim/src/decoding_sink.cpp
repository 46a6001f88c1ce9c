/*
 * Receives video and depth units on the network thread, forwards each to an optional next sink,
 * and hands video to a worker thread through a bounded queue guarded by mutex_. The worker drains
 * the queue and can append the raw bytes to a stream file. It decodes each unit with the HEVC
 * decoder and pairs each output picture with the metadata of the unit that produced it, in
 * first-in first-out order. Along the way it records timings, counters and problems in report_.
 * finish must run before the counters are final: it drains the queue, flushes the decoder and
 * writes the optional stage trace, and the destructor calls it too.
 */
#include "decoding_sink.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "depth_map_writer.h"
#include "png_writer.h"

namespace headset_sim {
namespace {

// Once 512 units wait undecoded, each new video unit is counted as a queue overflow and dropped
// instead of growing the queue without bound.
constexpr size_t kMaxQueuedUnits = 512;
// Only the first eight problem messages are kept in the report; the counters keep counting past
// that.
constexpr size_t kMaxProblemsKept = 8;

}  // namespace

DecodingSink::DecodingSink(DecodeOptions options, AccessUnitSink* next, PictureHook hook, DecodedHook decoded)
    : options_(std::move(options)), next_(next), hook_(std::move(hook)), decoded_hook_(std::move(decoded)) {
  if (!options_.dump_hevc.empty()) {
    dump_.open(options_.dump_hevc, std::ios::binary | std::ios::trunc);
    if (!dump_) throw std::runtime_error("headset-sim: cannot write " + options_.dump_hevc);
  }
  if (!options_.png_dir.empty()) std::filesystem::create_directories(options_.png_dir);
  if (!options_.depth_dir.empty()) std::filesystem::create_directories(options_.depth_dir);
  // A zero interval would make the ordinal % png_every test divide by zero; 1 writes every
  // picture.
  if (options_.png_every == 0) options_.png_every = 1;
  if (options_.decode) decoder_ = std::make_unique<qv::video::testing::HevcDecoder>(int(options_.decode_threads));
  // Pixels are asked of the decoder only when a hook or PNG output will read them.
  with_pixels_ = bool(hook_) || !options_.png_dir.empty();
  // The thread starts last, so run() sees every member already set up.
  thread_ = std::thread([this] { run(); });
}

DecodingSink::~DecodingSink() { finish(); }

void DecodingSink::on_video_unit(const VideoUnit& unit) {
  // The unit is forwarded downstream and its metadata checked before the lock is taken, so the
  // lock covers only counters and the queue.
  if (next_ != nullptr) next_->on_video_unit(unit);
  const std::vector<std::string> problems = metadata_check_.check(unit);
  std::lock_guard lock(mutex_);
  ++report_.units;
  if (!problems.empty()) note_problems(problems);
  // Once finish has begun, units are still counted and checked but no longer queued, since the
  // worker may already have exited.
  if (finishing_) return;
  if (queue_.size() >= kMaxQueuedUnits) {
    ++report_.queue_overflows;
    return;
  }
  // Pending holds its own copy of the bytes, since the unit arrives by const reference and is
  // decoded later on another thread.
  queue_.push_back(Pending{unit.metadata, unit.bytes, unit.first_fragment, unit.completed});
  wake_.notify_one();
}

void DecodingSink::on_depth_unit(const DepthUnit& unit) {
  if (next_ != nullptr) next_->on_depth_unit(unit);
  if (options_.depth_dir.empty()) return;
  // A map is 32 KiB at the usual size: written on the receiving thread.
  std::string error;
  // A failed write counts as a metadata error through note_problems, carrying the writer's
  // message.
  if (!write_depth_pgm(options_.depth_dir, unit, &error)) {
    std::lock_guard lock(mutex_);
    note_problems({"depth map not written: " + error});
  }
}

void DecodingSink::finish() {
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  wake_.notify_one();
  // A second call, such as the destructor's after an explicit finish, finds the thread already
  // joined and returns here.
  if (!thread_.joinable()) return;
  thread_.join();
  // Written only after the join, because stages_ is filled by the decoding thread without the
  // lock.
  write_stage_trace();
}

void DecodingSink::write_stage_trace() const {
  if (options_.stage_trace.empty()) return;
  std::ofstream out(options_.stage_trace, std::ios::app);
  const auto ns = [](std::chrono::steady_clock::time_point t) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
  };
  // Each frame gives four lines, one per stage, as "<frame> <stage> <nanoseconds>" on the steady
  // clock; the file is appended to, not replaced.
  for (const FrameStages& f : stages_) {
    out << f.frame << " first_fragment " << ns(f.first_fragment) << "\n"
        << f.frame << " received " << ns(f.completed) << "\n"
        << f.frame << " decode " << ns(f.decode_start) << "\n"
        << f.frame << " decoded " << ns(f.decoded) << "\n";
  }
  if (!out) std::fprintf(stderr, "headset-sim: cannot write %s\n", options_.stage_trace.c_str());
}

DecodeReport DecodingSink::report() const {
  std::lock_guard lock(mutex_);
  DecodeReport r = report_;
  // The raw sample vectors are reduced to distributions under the lock, since the decoding thread
  // keeps appending to them.
  r.decode_ms = distribution_of(decode_ms_);
  r.receipt_to_decoded_ms = distribution_of(receipt_to_decoded_ms_);
  r.motion_to_decoded_ms = distribution_of(motion_to_decoded_ms_);
  r.decode_threads = decoder_ ? decoder_->Threads() : 0;
  return r;
}

void DecodingSink::note_problems(const std::vector<std::string>& problems) {
  // metadata_errors counts calls, one per checked unit or failed depth map, not individual
  // messages.
  ++report_.metadata_errors;
  for (const auto& p : problems)
    if (report_.problems.size() < kMaxProblemsKept) report_.problems.push_back(p);
}

void DecodingSink::run() {
  for (;;) {
    Pending unit;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return finishing_ || !queue_.empty(); });
      // The loop only leaves with the queue empty, so every unit queued before finish is decoded.
      if (queue_.empty()) break;  // finishing and everything decoded
      unit = std::move(queue_.front());
      queue_.pop_front();
    }
    // Decoding happens outside the lock, so the receiving thread can keep queuing meanwhile.
    decode_one(unit);
  }
  if (decoder_) {
    std::vector<qv::video::testing::DecodedPicture> pictures;
    // Flush releases pictures still held by the decoder; they are matched to the remaining
    // awaiting_picture_ entries like any others.
    if (!decoder_->Flush(&pictures, with_pixels_)) {
      std::lock_guard lock(mutex_);
      ++report_.decode_errors;
    }
    take_pictures(pictures);
  }
  dump_.flush();
}

void DecodingSink::decode_one(Pending& unit) {
  // Bytes are dumped before decoding, and also when decoding is off, so the file holds the stream
  // as received, including units the decoder refuses.
  if (dump_.is_open()) dump_.write(reinterpret_cast<const char*>(unit.bytes.data()), std::streamsize(unit.bytes.size()));
  if (!decoder_) return;
  std::vector<qv::video::testing::DecodedPicture> pictures;
  const auto start = std::chrono::steady_clock::now();
  // start and end bracket only the Decode call; end also serves as the decoded moment for the
  // latency samples, the stage trace and the hook.
  const bool ok = decoder_->Decode(unit.bytes.data(), unit.bytes.size(), &pictures, with_pixels_);
  const auto end = std::chrono::steady_clock::now();
  const double ms = std::chrono::duration<double, std::milli>(end - start).count();
  // Without reordering or frame threads the unit's picture leaves the decoder in this call.
  const bool picture_out = ok && !pictures.empty();
  if (picture_out && !options_.stage_trace.empty())
    stages_.push_back(FrameStages{unit.metadata.source_frame_index, unit.first_fragment, unit.completed, start, end});
  {
    std::lock_guard lock(mutex_);
    decode_ms_.push_back(ms);
    if (picture_out) {
      // Receipt latency runs from the moment the unit's last fragment completed it to the end of
      // its decode.
      receipt_to_decoded_ms_.push_back(std::chrono::duration<double, std::milli>(end - unit.completed).count());
      // Units whose metadata yields no motion time give no sample.
      if (const auto motion = motion_to_picture_ms(unit.metadata, end)) motion_to_decoded_ms_.push_back(*motion);
    }
    if (!ok) {
      ++report_.decode_errors;
      if (report_.problems.size() < kMaxProblemsKept)
        report_.problems.push_back("frame " + std::to_string(unit.metadata.source_frame_index) + ": decoder refused the unit");
    }
  }
  if (picture_out && decoded_hook_) decoded_hook_(unit.metadata, end);
  // Without reordering every accepted unit gives one picture, in order.
  if (ok) awaiting_picture_.push_back(unit.metadata);
  take_pictures(pictures);
}

void DecodingSink::take_pictures(std::vector<qv::video::testing::DecodedPicture>& pictures) {
  for (const auto& picture : pictures) {
    tavsrv::protocol::FrameMetadata metadata;
    // With nothing awaiting, the picture keeps a default-constructed metadata.
    if (!awaiting_picture_.empty()) {
      metadata = awaiting_picture_.front();
      awaiting_picture_.pop_front();
    }
    uint64_t ordinal = 0;
    {
      std::lock_guard lock(mutex_);
      // ordinal is the count before this picture, so with png_every 3 the pictures with ordinals
      // 0, 3 and 6 are saved.
      ordinal = report_.decoded++;
      if (picture.key_frame) ++report_.keyframes_decoded;
      report_.width = picture.width;
      report_.height = picture.height;
      report_.bit_depth = picture.bit_depth;
      report_.profile = decoder_->Profile();
    }
    if (hook_) hook_(metadata, picture);
    if (!options_.png_dir.empty() && ordinal % options_.png_every == 0) {
      char name[64];
      // Named by source frame index, zero-padded to eight digits: index 42 gives
      // frame_00000042.png.
      std::snprintf(name, sizeof(name), "frame_%08" PRIu64 ".png", metadata.source_frame_index);
      std::string error;
      // The PNG is written outside the lock; only the outcome is recorded under it.
      const bool written = write_png((std::filesystem::path(options_.png_dir) / name).string(), picture, &error);
      std::lock_guard lock(mutex_);
      ++(written ? report_.pngs_written : report_.png_failures);
      if (!written && report_.problems.size() < kMaxProblemsKept) report_.problems.push_back(error);
    }
  }
}

}  // namespace headset_sim
