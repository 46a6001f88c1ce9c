// The codes of a strip of two picture rows: the luma code of every pixel and
// Cb, Cr of every 2 x 2 block, from the rows' gained and gamma-adjusted
// colours.
#pragma once

#include <cstdint>

namespace qv::media {

// Luma columns a kernel step converts at once.
inline constexpr int kStripColumns = 64;

// Room past the strip: vectorised steps that start inside it write whole
// vectors of sixteen.
struct RowColours {
  alignas(64) float r[kStripColumns + 16];
  alignas(64) float g[kStripColumns + 16];
  alignas(64) float b[kStripColumns + 16];
};

// n (even, at most kStripColumns) columns: luma codes << 6 to luma_top and
// luma_bottom, (Cb << 6, Cr << 6) pairs to chroma.
void WriteStripCodes(const RowColours& top, const RowColours& bottom, int n, std::uint16_t* luma_top,
                     std::uint16_t* luma_bottom, std::uint16_t* chroma);

struct CodeMargins;
struct ToneStep;

// As WriteStripCodes, for colours toned approximately (FastToneRun) within
// the bound the margins were made from. Returns the blocks (bit i for the
// block of columns 2i, 2i + 1) whose codes may differ from the exact ones;
// the codes of the others are exact.
std::uint32_t WriteStripCodesChecked(const RowColours& top, const RowColours& bottom, int n,
                                     std::uint16_t* luma_top, std::uint16_t* luma_bottom, std::uint16_t* chroma,
                                     const CodeMargins& margins);

// Writes the exact codes of the blocks in blocks (as returned above) from
// the colours before gain and gamma.
void RewriteBlocksExactly(const RowColours& top, const RowColours& bottom, std::uint32_t blocks, const ToneStep& tone,
                          std::uint16_t* luma_top, std::uint16_t* luma_bottom, std::uint16_t* chroma);

// Makes the codes written so far visible to other threads in order; once
// per batch of strips, before the batch counts as done.
void FinishStripWrites();

}  // namespace qv::media
