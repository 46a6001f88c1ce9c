/*
 * Implements the foveated source-position mapping declared with the conversion arithmetic.
 */
#include "conversion_math.h"

#include <algorithm>
#include <cmath>

namespace qv::media {

float pax_fovsrc(float e, float t_neg, float t_pos, float k) {
  if (k <= 0.001f) return e;
  const float a_neg = std::atan(k * t_neg);
  const float a_pos = std::atan(k * t_pos);
  // The ends map exactly: e = 0 gives tangent -t_neg and result 0, and e = 1 gives t_pos and
  // result 1.
  const float theta = -a_neg + e * (a_neg + a_pos);
  const float tangent = std::tan(theta) / k;
  return (tangent + t_neg) / std::max(t_neg + t_pos, 0.000001f);
}

}  // namespace qv::media
