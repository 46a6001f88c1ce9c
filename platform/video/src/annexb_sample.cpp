/*
 * Splits an Annex-B byte stream into NAL units and repacks one coded picture as a sample.
 * Parameter sets go into the shared format description, which is replaced only when the sets
 * change; every other unit is appended to the sample. AnnexBToSample ties the steps together:
 * AnnexBUnits finds the units, then ParameterSetsIn and SameSets decide whether the format must
 * change.
 */
#include "annexb_sample.h"

#include <cstring>

#include "hevc_nal_types.h"

namespace qv::video {
namespace {

// Where the next 00 00 01 at or after `from` begins; size when none.
std::size_t NextStartCode(const std::uint8_t* data, std::size_t size, std::size_t from) {
  for (std::size_t i = from; i + 3 <= size; ++i) {
    // A start code at i, i + 1 or i + 2 would need data[i + 2] to be 0 or 1, so a larger byte
    // rules out all three; with the loop's own ++i the scan moves on by three.
    if (data[i + 2] > 1) {
      i += 2;  // no start code can begin at i, i + 1 or i + 2
    } else if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      return i;
    }
  }
  return size;
}

bool SameSets(const FormatDescription& format, const std::vector<std::vector<std::uint8_t>>& sets) {
  // Sets are compared in order and byte for byte, so any difference in count, order or content
  // counts as a change.
  if (format.HevcParameterSetCount() != sets.size()) return false;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    format.GetHevcParameterSetAtIndex(i, &bytes, &size);
    if (size != sets[i].size() || std::memcmp(bytes, sets[i].data(), size) != 0) return false;
  }
  return true;
}

}  // namespace

std::vector<NalSpan> AnnexBUnits(const std::uint8_t* data, std::size_t size) {
  std::vector<NalSpan> units;
  std::size_t start = NextStartCode(data, size, 0);
  while (start < size) {
    // Example: for 00 00 00 01 40 01 ..., the first 00 00 01 is found at index 1, so the body
    // starts at 4 and the leading zero is in no unit.
    const std::size_t body = start + 3;
    const std::size_t next = NextStartCode(data, size, body);
    std::size_t end = next;
    // The zero in front of a 4-byte start code (and trailing zero bytes)
    // belongs to no unit.
    while (end > body && data[end - 1] == 0) --end;
    // A unit needs its two header bytes.
    if (end - body >= 2) units.push_back({data + body, end - body});
    start = next;
  }
  return units;
}

std::vector<std::vector<std::uint8_t>> ParameterSetsIn(const std::vector<NalSpan>& units) {
  std::vector<std::vector<std::uint8_t>> sets;
  for (const NalSpan& unit : units) {
    if (IsHevcParameterSet(unit.Type())) sets.emplace_back(unit.bytes, unit.bytes + unit.size);
  }
  return sets;
}

bool AnnexBToSample(const std::uint8_t* data, std::size_t size, MediaTime pts, int width, int height,
                    std::shared_ptr<const FormatDescription>* format, SampleBuffer* sample) {
  const std::vector<NalSpan> units = AnnexBUnits(data, size);
  auto sets = ParameterSetsIn(units);
  // A picture without parameter sets keeps *format as it is, so later pictures share the
  // description of the last key picture.
  if (!sets.empty() && (*format == nullptr || !SameSets(**format, sets))) {
    *format = std::make_shared<FormatDescription>(width, height, std::move(sets));
  }
  bool sync = false;
  bool any = false;
  for (const NalSpan& unit : units) {
    const int type = unit.Type();
    sync = sync || IsHevcIrap(type);
    any = any || !IsHevcParameterSet(type);
  }
  // The sample is reset and filled even when the result is false; it then holds no units.
  sample->Reset(pts, !sync, *format);
  for (const NalSpan& unit : units) {
    if (!IsHevcParameterSet(unit.Type())) sample->AppendNalUnit(unit.bytes, unit.size);
  }
  return any;
}

}  // namespace qv::video
