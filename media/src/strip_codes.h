// The codes of a strip of two picture rows: the luma code of every pixel and
// Cb, Cr of every 2 x 2 block, from the rows' gained and gamma-adjusted
// colours.
#pragma once

#include <cstddef>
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

struct FastTone;
struct ToneStep;

// As WriteStripCodes, from the colours before gain and gamma, toned
// approximately on the way (the values FastToneRun gives). Returns the
// blocks (bit i for the block of columns 2i, 2i + 1) whose codes may differ
// from the exact ones; the codes of the others are exact. Writes through the
// cache (not streamed), for ExactBlockRedo to write over.
std::uint32_t WriteStripCodesChecked(const FastTone& fast, const RowColours& top, const RowColours& bottom, int n,
                                     std::uint16_t* luma_top, std::uint16_t* luma_bottom, std::uint16_t* chroma);

// Where the codes of a run of strips go: strip s writes the luma rows 2s
// and 2s + 1 and the chroma row s counted from these (each at the strips'
// first column); strides in 16-bit words.
struct StripTargets {
  std::uint16_t* luma;
  std::uint16_t* chroma;
  std::size_t luma_stride, chroma_stride;

  std::uint16_t* LumaTop(int s) const { return luma + 2 * static_cast<std::size_t>(s) * luma_stride; }
  std::uint16_t* LumaBottom(int s) const { return LumaTop(s) + luma_stride; }
  std::uint16_t* Chroma(int s) const { return chroma + static_cast<std::size_t>(s) * chroma_stride; }
};

// WriteStripCodesChecked for several strips in one call: strip s from the
// colours lines[2s] and lines[2s + 1], its blocks to near_edge[s].
void WriteStripsChecked(const FastTone& fast, const RowColours* lines, int strips, int n, const StripTargets& to,
                        std::uint32_t* near_edge);

// Writes the exact codes of the blocks flagged above (bit i for the block
// of columns 2i, 2i + 1) from the colours before gain and gamma, for the
// blocks of several strips gathered so that their gain and gamma run in
// whole vectors. The codes are written by Finish (or on destruction), over
// codes WriteStripCodesChecked stored through the cache.
class ExactBlockRedo {
 public:
  explicit ExactBlockRedo(const ToneStep& tone) : tone_(tone) {}
  ~ExactBlockRedo() { Finish(); }
  ExactBlockRedo(const ExactBlockRedo&) = delete;
  ExactBlockRedo& operator=(const ExactBlockRedo&) = delete;

  // Takes the colours of the blocks now; the codes are written by Finish.
  void Add(const RowColours& top, const RowColours& bottom, std::uint32_t blocks, std::uint16_t* luma_top,
           std::uint16_t* luma_bottom, std::uint16_t* chroma);
  void Finish();

 private:
  static constexpr int kMaxBlocks = 256;
  struct Target {
    std::uint16_t *luma_top, *luma_bottom, *chroma;  // at the block's first column
  };
  const ToneStep& tone_;
  // Top left, top right, bottom left, bottom right of each block, with room for whole vectors.
  alignas(64) float r_[4 * kMaxBlocks + 16];
  alignas(64) float g_[4 * kMaxBlocks + 16];
  alignas(64) float b_[4 * kMaxBlocks + 16];
  Target targets_[kMaxBlocks];
  int count_ = 0;
};

// Makes the codes written so far visible to other threads in order; once
// per batch of strips, before the batch counts as done.
void FinishStripWrites();

}  // namespace qv::media
