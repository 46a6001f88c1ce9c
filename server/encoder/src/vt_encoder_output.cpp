// Turns each coded frame into an Annex-B access unit for the callback.
#include <cstdint>

#include "vt_encoder_state.h"

namespace tav::encoder {
namespace {

using qv::video::FormatDescription;
using qv::video::SampleBuffer;

// Rebuilds the stored parameter sets from a keyframe's format description;
// a description without sets keeps the previous keyframe's.
bool RefreshParameterSets(const FormatDescription* format, AnnexBBuffer* sets) {
  const std::size_t count = format != nullptr ? format->HevcParameterSetCount() : 0;
  if (count == 0) return true;
  sets->Clear();
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    if (!qv::video::Succeeded(format->GetHevcParameterSetAtIndex(i, &bytes, &size)) || size == 0) continue;
    if (!sets->AppendUnit(bytes, size)) return false;
  }
  return true;
}

// Appends every 4-byte length-prefixed NAL unit of the sample behind a start
// code; stops at a zero length or one that runs past the end.
bool AppendSlices(const SampleBuffer& sample, AnnexBBuffer* unit) {
  const std::uint8_t* data = sample.DataPointer();
  const std::size_t size = sample.DataLength();
  std::size_t at = 0;
  while (size - at >= 4) {
    const std::size_t length = (std::size_t(data[at]) << 24) | (std::size_t(data[at + 1]) << 16) |
                               (std::size_t(data[at + 2]) << 8) | std::size_t(data[at + 3]);
    at += 4;
    if (length == 0 || length > size - at) break;
    if (!unit->AppendUnit(data + at, length)) return false;
    at += length;
  }
  return true;
}

// Marks the frame done when the callback returns, whichever way it returns:
// its unit has then been delivered (or will never be).
class FrameDone {
 public:
  explicit FrameDone(InFlightCount& count) : count_(count) {}
  ~FrameDone() { count_.done(); }
  FrameDone(const FrameDone&) = delete;
  FrameDone& operator=(const FrameDone&) = delete;

 private:
  InFlightCount& count_;
};

}  // namespace

void OutputCallback(void* refcon, std::uint64_t source_token, qv::video::VideoStatus status,
                    const SampleBuffer* sample) {
  auto* encoder = static_cast<VtEncoder*>(refcon);
  const FrameDone done(encoder->in_flight);
  if (!qv::video::Succeeded(status) || sample == nullptr) return;

  const bool keyframe = !sample->NotSync();
  AnnexBBuffer& unit = encoder->access_unit;
  unit.Clear();
  if (keyframe) {
    if (!RefreshParameterSets(sample->GetFormatDescription().get(), &encoder->parameter_sets)) return;
    if (!encoder->parameter_sets.Empty() &&
        !unit.Append(encoder->parameter_sets.Data(), encoder->parameter_sets.Length())) {
      return;
    }
  }
  // A unit that cannot be assembled whole is not delivered at all.
  if (!AppendSlices(*sample, &unit) || unit.Empty()) return;

  const std::uint64_t pts_ns = std::uint64_t(qv::video::MediaTimeToNanoseconds(sample->PresentationTimeStamp()));
  encoder->callback(encoder->user_data, unit.Data(), unit.Length(), keyframe ? 1 : 0, pts_ns, source_token);
}

}  // namespace tav::encoder
