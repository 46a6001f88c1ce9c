#include "input/unit_orientation.h"

#include <cmath>

namespace tavrel {

bool MakeUnitOrientation(float* xyzw) {
  // In double, so that components near the float limits neither overflow
  // nor vanish when squared.
  double sum = 0.0;
  for (int i = 0; i < 4; ++i) sum += static_cast<double>(xyzw[i]) * xyzw[i];
  const double length = std::sqrt(sum);
  if (!(length >= kMinOrientationLength && length <= kMaxOrientationLength)) return false;
  for (int i = 0; i < 4; ++i) xyzw[i] = static_cast<float>(xyzw[i] / length);
  return true;
}

}  // namespace tavrel
