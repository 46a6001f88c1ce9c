/*
 * Checks that the buffer's capacity doubles from 64 KiB while the appended bytes stay intact, and
 * that each unit gets a four-byte start code in front of it.
 */
#include "annexb_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace tav::encoder {
namespace {

TEST(AnnexBBuffer, GrowsByDoublingFromSixtyFourKibAndKeepsItsBytes) {
  AnnexBBuffer buffer;
  EXPECT_EQ(buffer.Capacity(), 0u);
  std::vector<std::uint8_t> chunk(40 * 1024);
  // Each byte depends on its index, so a copy that shifted or dropped bytes would show up in the
  // checks below.
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = std::uint8_t(i * 7);

  struct Step {
    std::size_t length_after;
    std::size_t capacity_after;
  };
  // 40 KiB fits 64 KiB; 80 KiB needs 128 KiB; 120 KiB still fits; 160 KiB needs 256 KiB.
  for (Step step : {Step{40 * 1024, 64 * 1024}, Step{80 * 1024, 128 * 1024}, Step{120 * 1024, 128 * 1024},
                    Step{160 * 1024, 256 * 1024}}) {
    ASSERT_TRUE(buffer.Append(chunk.data(), chunk.size()));
    EXPECT_EQ(buffer.Length(), step.length_after);
    EXPECT_EQ(buffer.Capacity(), step.capacity_after);
  }
  for (std::size_t copy = 0; copy < 4; ++copy) {
    // Sampling every 997th byte of each of the four copies covers the whole buffer without
    // comparing every byte.
    for (std::size_t i = 0; i < chunk.size(); i += 997) {
      ASSERT_EQ(buffer.Data()[copy * chunk.size() + i], chunk[i]);
    }
  }
  buffer.Clear();
  EXPECT_TRUE(buffer.Empty());
  // Clear resets only the length; the capacity stays at 256 KiB.
  EXPECT_EQ(buffer.Capacity(), 256u * 1024) << "memory is kept for the next unit";
}

TEST(AnnexBBuffer, UnitsGetFourByteStartCodes) {
  AnnexBBuffer buffer;
  const std::uint8_t nal[] = {0x40, 0x01, 0xAA};
  ASSERT_TRUE(buffer.AppendUnit(nal, sizeof nal));
  ASSERT_TRUE(buffer.AppendUnit(nal, 2));
  // The second unit uses only the first two bytes of nal, so it checks that the size argument is
  // honoured.
  const std::vector<std::uint8_t> expected = {0, 0, 0, 1, 0x40, 0x01, 0xAA, 0, 0, 0, 1, 0x40, 0x01};
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.Data(), buffer.Data() + buffer.Length()), expected);
}

}  // namespace
}  // namespace tav::encoder
