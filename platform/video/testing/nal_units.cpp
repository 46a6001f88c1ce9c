/*
 * Splits HEVC data into NAL units, either from a stream of 00 00 00 01 start codes or from 4-byte
 * big-endian length prefixes. SampleToAnnexB also rebuilds a sample as an Annex-B access unit by
 * putting a start code before each parameter set and each unit.
 */
#include "nal_units.h"

namespace qv::video::testing {

std::vector<NalUnit> SplitAnnexB(const std::uint8_t* data, std::size_t size, bool* well_formed) {
  std::vector<NalUnit> units;
  *well_formed = size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1;
  if (!*well_formed) return units;
  std::size_t start = 4;
  // After a match, i jumps past the start code so its bytes are not matched again. For example, 00
  // 00 00 01 40 01 00 00 00 01 42 01 yields the units 40 01 and 42 01.
  for (std::size_t i = 4; i + 4 <= size + 0; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 0 && data[i + 3] == 1) {
      units.push_back({NalType(data + start), std::vector<std::uint8_t>(data + start, data + i)});
      start = i + 4;
      i += 3;
    }
  }
  // A stream that ends right after a start code would leave an empty last unit, so it is not well
  // formed.
  if (start >= size) {
    *well_formed = false;
    return units;
  }
  units.push_back({NalType(data + start), std::vector<std::uint8_t>(data + start, data + size)});
  // Every unit needs at least the 2-byte NAL header.
  for (const NalUnit& unit : units) *well_formed = *well_formed && unit.bytes.size() >= 2;
  return units;
}

std::vector<NalUnit> SplitLengthPrefixed(const std::uint8_t* data, std::size_t size, bool* well_formed) {
  std::vector<NalUnit> units;
  *well_formed = true;
  std::size_t at = 0;
  while (at < size) {
    if (size - at < 4) {
      *well_formed = false;
      break;
    }
    const std::size_t length = (std::size_t(data[at]) << 24) | (std::size_t(data[at + 1]) << 16) |
                               (std::size_t(data[at + 2]) << 8) | data[at + 3];
    at += 4;
    // at is at most size here, so size - at cannot wrap; a zero length or a length past the end
    // stops the split.
    if (length == 0 || length > size - at) {
      *well_formed = false;
      break;
    }
    units.push_back({NalType(data + at), std::vector<std::uint8_t>(data + at, data + at + length)});
    at += length;
  }
  return units;
}

std::vector<std::uint8_t> SampleToAnnexB(const SampleBuffer& sample, bool with_parameter_sets) {
  static const std::uint8_t kStartCode[4] = {0, 0, 0, 1};
  std::vector<std::uint8_t> unit;
  if (with_parameter_sets && sample.GetFormatDescription()) {
    const FormatDescription& format = *sample.GetFormatDescription();
    for (std::size_t i = 0; i < format.HevcParameterSetCount(); ++i) {
      const std::uint8_t* bytes = nullptr;
      std::size_t size = 0;
      format.GetHevcParameterSetAtIndex(i, &bytes, &size);
      unit.insert(unit.end(), kStartCode, kStartCode + 4);
      unit.insert(unit.end(), bytes, bytes + size);
    }
  }
  bool well_formed = false;
  for (const NalUnit& nal : SplitLengthPrefixed(sample.DataPointer(), sample.DataLength(), &well_formed)) {
    unit.insert(unit.end(), kStartCode, kStartCode + 4);
    unit.insert(unit.end(), nal.bytes.begin(), nal.bytes.end());
  }
  return unit;
}

}  // namespace qv::video::testing
