/*
 * Fills 10-bit bi-planar buffers with synthetic pictures and measures how closely a decoded
 * picture matches one. Codes are stored in 16-bit containers shifted up by kTenBitContainerShift
 * and shifted back down for comparison with the decoded planes. The grainy pattern is built on the
 * smooth one, and both PSNR functions share one conversion from error to decibels.
 */
#include "test_pictures.h"

#include <cmath>
#include <limits>
#include <random>

#include "qv/video/pixel_format.h"

namespace qv::video::testing {
namespace {

std::uint16_t Container(int code) { return std::uint16_t(code << kTenBitContainerShift); }

// Zero samples give 0 and zero error gives infinity, so the division and log never see zero. A
// mean squared error of 1 gives 10*log10(1023^2), about 60.2 dB.
double Psnr(double squared_error, double samples) {
  if (samples <= 0) return 0;
  if (squared_error == 0) return std::numeric_limits<double>::infinity();
  const double mse = squared_error / samples;
  return 10.0 * std::log10(1023.0 * 1023.0 / mse);
}

}  // namespace

void FillSmoothPattern(PixelBuffer* b, int frame) {
  const double w = b->Width();
  const double h = b->Height();
  for (int y = 0; y < b->PlaneHeight(0); ++y) {
    std::uint16_t* row = b->PlaneRow(0, y);
    for (int x = 0; x < b->PlaneWidth(0); ++x) {
      // v stays within 0.5 +- 0.15 +- 0.15, i.e. 0.2..0.8, so 64 + 876*v keeps luma at about
      // 239..765.
      const double v = 0.5 + 0.3 * (x / w - 0.5) + 0.15 * std::sin(6.2831853 * (x + 2.0 * frame) / w) *
                                                     std::cos(6.2831853 * (y + frame) / h);
      row[x] = Container(int(std::lround(64 + 876 * v)));
    }
  }
  for (int y = 0; y < b->PlaneHeight(1); ++y) {
    std::uint16_t* row = b->PlaneRow(1, y);
    for (int x = 0; x < b->PlaneWidth(1); ++x) {
      const double u = 2.0 * x / w;
      const double v = 2.0 * y / h;
      // Cb and Cr stay within 512 +- 200, i.e. 312..712, inside the chroma video range.
      row[2 * x] = Container(int(std::lround(512 + 200 * std::sin(3.14159 * (u + 0.01 * frame)))));
      row[2 * x + 1] = Container(int(std::lround(512 + 200 * std::cos(3.14159 * v))));
    }
  }
}

void FillGrainyPattern(PixelBuffer* b, int frame, int amplitude, std::uint32_t seed) {
  FillSmoothPattern(b, frame);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> grain(-amplitude, amplitude);
  for (std::size_t plane = 0; plane < 2; ++plane) {
    // Plane 1 interleaves Cb and Cr, so each of its rows holds twice the plane width in samples.
    const int samples = b->PlaneWidth(plane) * (plane == 0 ? 1 : 2);
    const int high = plane == 0 ? 940 : 960;
    for (int y = 0; y < b->PlaneHeight(plane); ++y) {
      std::uint16_t* row = b->PlaneRow(plane, y);
      for (int x = 0; x < samples; ++x) {
        const int code = (row[x] >> kTenBitContainerShift) + grain(random);
        // Clamped to the video range: code 60 becomes 64, and a luma code of 945 becomes 940.
        row[x] = Container(code < 64 ? 64 : (code > high ? high : code));
      }
    }
  }
}

void FillNoise(PixelBuffer* b, std::uint32_t seed) {
  std::mt19937 random(seed);
  // Both planes draw from 64..940, so chroma never reaches its 960 ceiling.
  std::uniform_int_distribution<int> code(64, 940);
  for (std::size_t plane = 0; plane < 2; ++plane) {
    const int samples = b->PlaneWidth(plane) * (plane == 0 ? 1 : 2);
    for (int y = 0; y < b->PlaneHeight(plane); ++y) {
      std::uint16_t* row = b->PlaneRow(plane, y);
      for (int x = 0; x < samples; ++x) row[x] = Container(code(random));
    }
  }
}

void FillFlat(PixelBuffer* b, std::uint16_t luma_code, std::uint16_t cb_code, std::uint16_t cr_code) {
  for (int y = 0; y < b->PlaneHeight(0); ++y) {
    std::uint16_t* row = b->PlaneRow(0, y);
    // The codes are stored as given, with no clamp to the video range.
    for (int x = 0; x < b->PlaneWidth(0); ++x) row[x] = Container(luma_code);
  }
  for (int y = 0; y < b->PlaneHeight(1); ++y) {
    std::uint16_t* row = b->PlaneRow(1, y);
    for (int x = 0; x < b->PlaneWidth(1); ++x) {
      row[2 * x] = Container(cb_code);
      row[2 * x + 1] = Container(cr_code);
    }
  }
}

double LumaPsnr(const PixelBuffer& source, const DecodedPicture& decoded) {
  if (decoded.width != source.Width() || decoded.height != source.Height()) return 0;
  double error = 0;
  for (int y = 0; y < decoded.height; ++y) {
    const std::uint16_t* row = source.PlaneRow(0, y);
    for (int x = 0; x < decoded.width; ++x) {
      // The shift recovers the 10-bit code before the decoded code is subtracted.
      const double d = double(row[x] >> kTenBitContainerShift) - decoded.y[std::size_t(y) * decoded.width + x];
      error += d * d;
    }
  }
  return Psnr(error, double(decoded.width) * decoded.height);
}

double ChromaPsnr(const PixelBuffer& source, const DecodedPicture& decoded) {
  if (decoded.width != source.Width() || decoded.height != source.Height()) return 0;
  const int cw = decoded.width / 2;
  const int ch = decoded.height / 2;
  double error = 0;
  for (int y = 0; y < ch; ++y) {
    const std::uint16_t* row = source.PlaneRow(1, y);
    for (int x = 0; x < cw; ++x) {
      const double db = double(row[2 * x] >> kTenBitContainerShift) - decoded.cb[std::size_t(y) * cw + x];
      const double dr = double(row[2 * x + 1] >> kTenBitContainerShift) - decoded.cr[std::size_t(y) * cw + x];
      error += db * db + dr * dr;
    }
  }
  // Cb and Cr errors are pooled, so the count covers both planes: 1920x1080 gives 2 x 960 x 540 =
  // 1036800 samples.
  return Psnr(error, 2.0 * cw * ch);
}

}  // namespace qv::video::testing
