/*
 * Follows one ray per output pixel through a layer in double precision and composites what it
 * hits. ReferenceMap turns a pixel centre into a view tangent and rotates the eye ray into the
 * layer's frame with Matrix and ToLayer. It then intersects the ray with a quad, cylinder or
 * projection layer and passes the surface coordinates to Hit. ReferenceComposite calls
 * ReferenceMap for every pixel and samples the sub-image with Filter's bilinear weights in 1/256
 * steps. It blends the sample over the eye texture as the layer's flags say, and records pixels
 * flagged near the outline in skip, leaving them untouched.
 */
#include "layer_reference.h"

#include <algorithm>
#include <cmath>

namespace qv::media::testing {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEdge = 2e-4;  // share of the layer counted as "on the outline"

struct V3 {
  double x, y, z;
};

// Rows of the rotation matrix of the layer's orientation; its transpose takes
// eye vectors into the layer's frame.
void Matrix(const float q[4], double m[3][3]) {
  // Normalises the quaternion, taken in x, y, z, w order, so an orientation of any length still
  // gives a pure rotation.
  const double n = std::sqrt(double{q[0]} * q[0] + double{q[1]} * q[1] + double{q[2]} * q[2] + double{q[3]} * q[3]);
  const double x = q[0] / n, y = q[1] / n, z = q[2] / n, w = q[3] / n;
  const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                          {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                          {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = r[i][j];
}

// Multiplies by the transpose (the columns of m), which undoes the rotation and takes eye-space
// vectors into the layer's frame.
V3 ToLayer(const double m[3][3], const V3& v) {
  return {m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z, m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
          m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z};
}

// True within kEdge of either end of the unit range, for example 0.0001 or 0.99985, where rounding
// may decide coverage.
bool Near(double v) { return std::fabs(v) < kEdge || std::fabs(v - 1) < kEdge; }

ReferenceHit Hit(const TavConvLayer& layer, double u, double v) {
  ReferenceHit hit;
  hit.near_edge = Near(u) || Near(v);
  hit.covered = u >= 0 && u < 1 && v >= 0 && v < 1;
  hit.s = u * layer.rect_width;
  hit.t = v * layer.rect_height;
  return hit;
}

double Decode(const qv::gpu::Texture& t, std::int64_t x, std::int64_t y, int c) {
  const glm::vec4 v = t.Read(x, y);
  return c == 0 ? v.x : c == 1 ? v.y : c == 2 ? v.z : v.w;
}

// Bilinear filtering over the sub-image with clamped edges and weights in
// 1/256 of a texel, as filtering hardware does.
void Filter(const TavConvLayer& layer, const qv::gpu::Texture& t, double s, double tt, double out[4]) {
  const auto tap = [](double c, int size, int* i0, int* i1, double* w) {
    // Moves to texel-centre coordinates and clamps values far outside the image. For example c =
    // 3.3 gives p = 2.8, fixed = 717, whole = 2 and w = 205/256, so the taps are 2 and 3.
    const double p = std::clamp(c - 0.5, -2.0, size + 1.0);
    const double fixed = std::floor(p * 256 + 0.5);
    const double whole = std::floor(fixed / 256);
    *w = (fixed - whole * 256) / 256;
    *i0 = static_cast<int>(std::clamp(whole, 0.0, size - 1.0));
    *i1 = static_cast<int>(std::clamp(whole + 1, 0.0, size - 1.0));
  };
  int x0, x1, y0, y1;
  double wx, wy;
  tap(s, layer.rect_width, &x0, &x1, &wx);
  tap(tt, layer.rect_height, &y0, &y1, &wy);
  for (int c = 0; c < 4; ++c) {
    const auto at = [&](int x, int y) { return Decode(t, layer.rect_x + x, layer.rect_y + y, c); };
    // Blends down each column first, then across; reads are offset by rect_x and rect_y so only
    // the layer's sub-image is sampled.
    const double left = at(x0, y0) * (1 - wy) + at(x0, y1) * wy;
    const double right = at(x1, y0) * (1 - wy) + at(x1, y1) * wy;
    out[c] = left * (1 - wx) + right * wx;
  }
}

}  // namespace

ReferenceHit ReferenceMap(const TavConvLayer& layer, std::uint32_t width, std::uint32_t height, std::uint32_t x,
                          std::uint32_t y) {
  // Tangent at the pixel centre across the field of view: with eye_fov[0] = -1, eye_fov[1] = 1 and
  // width 100, pixel 49 gives -1 + 49.5/100 × 2 = -0.01.
  const double tx = layer.eye_fov[0] + (x + 0.5) / width * (double{layer.eye_fov[1]} - layer.eye_fov[0]);
  const double ty = layer.eye_fov[2] + (y + 0.5) / height * (double{layer.eye_fov[3]} - layer.eye_fov[2]);
  double m[3][3];
  Matrix(layer.orientation, m);
  // The eye sits at the origin, so its position relative to the layer is minus the layer position,
  // rotated into the layer's frame.
  const V3 o = ToLayer(m, {-double{layer.position[0]}, -double{layer.position[1]}, -double{layer.position[2]}});
  const V3 d = ToLayer(m, {tx, ty, -1.0});
  ReferenceHit miss;
  switch (layer.kind) {
    case TAV_CONV_LAYER_QUAD: {
      if (d.z == 0) return miss;
      // The quad lies in the layer's z = 0 plane and k is where the ray crosses it; the negated
      // test also rejects NaN.
      const double k = -o.z / d.z;
      if (!(k > 0)) return miss;
      // shape[0] and shape[1] scale layer x and y into 0..1 about the quad's centre, with v
      // running downward.
      ReferenceHit hit = Hit(layer, (o.x + k * d.x) / layer.shape[0] + 0.5, 0.5 - (o.y + k * d.y) / layer.shape[1]);
      // Nearly edge-on, float rounding moves the hit a long way.
      hit.near_edge = hit.near_edge || std::fabs(o.z) < 1e-3;
      return hit;
    }
    case TAV_CONV_LAYER_CYLINDER: {
      // The angle comes from shape[1], capped at a full turn. A radius that is not positive, is
      // NaN or is infinite selects the form that uses direction only.
      const double angle = std::min<double>(layer.shape[1], 2 * kPi);
      const bool infinite = !(layer.shape[0] > 0) || std::isinf(layer.shape[0]);
      const double r = layer.shape[0];
      // Height is the arc length, radius × angle, divided by shape[2]; the infinite form uses
      // radius 1.
      const double h = (infinite ? 1.0 : r) * angle / layer.shape[2];
      if (infinite) {
        const double flat = std::hypot(d.x, d.z);
        return Hit(layer, std::atan2(d.x, -d.z) / angle + 0.5, 0.5 - d.y / flat / h);
      }
      // Ray against the circle x² + z² = r² in half-b form, a k² + 2 b k + c = 0, so disc = b² −
      // ac; a = 0 means a vertical ray.
      const double a = d.x * d.x + d.z * d.z, b = o.x * d.x + o.z * d.z, c = o.x * o.x + o.z * o.z - r * r;
      const double disc = b * b - a * c;
      if (a == 0 || disc < 0) return miss;
      ReferenceHit last;
      // The near root is tried first, so the front of the cylinder wins over the back.
      for (double k : {(-b - std::sqrt(disc)) / a, (-b + std::sqrt(disc)) / a}) {
        if (!(k > 0)) continue;
        ReferenceHit hit = Hit(layer, std::atan2(o.x + k * d.x, -(o.z + k * d.z)) / angle + 0.5,
                               0.5 - (o.y + k * d.y) / h);
        if (hit.covered) return hit;
        // An uncovered hit still passes on its edge flag, so a ray grazing either intersection is
        // skipped rather than counted as a miss.
        last.near_edge = last.near_edge || hit.near_edge;
      }
      return last;
    }
    case TAV_CONV_LAYER_PROJECTION: {
      if (!(d.z < 0)) return miss;
      // shape[0] and shape[1] bound the horizontal tangent and shape[2] and shape[3] the vertical
      // one; a ray at shape[0] gives u = 0 and one at shape[2] gives v = 0.
      const double u = (d.x / -d.z - layer.shape[0]) / (double{layer.shape[1]} - layer.shape[0]);
      const double v = (layer.shape[2] - d.y / -d.z) / (double{layer.shape[2]} - layer.shape[3]);
      return Hit(layer, u, v);
    }
    default: return miss;
  }
}

void ReferenceComposite(const TavConvLayer& layer, qv::gpu::Texture& eye, std::uint32_t target_x,
                        std::uint32_t width, std::uint32_t height, std::uint8_t* skip) {
  const auto& source = *static_cast<const qv::gpu::Texture*>(layer.texture);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const ReferenceHit hit = ReferenceMap(layer, width, height, x, y);
      // Only near-edge pixels are written to skip; every other entry keeps what the caller put
      // there.
      if (hit.near_edge) skip[y * width + x] = 1;
      if (!hit.covered || hit.near_edge) continue;
      double src[4];
      Filter(layer, source, hit.s, hit.t, src);
      const glm::vec4 below = eye.Read(target_x + x, y);
      double out[3] = {below.x, below.y, below.z};
      const bool source_alpha = layer.flags & TAV_CONV_BLEND_SOURCE_ALPHA;
      const bool unpremultiplied = layer.flags & TAV_CONV_UNPREMULTIPLIED_ALPHA;
      // Without source blending the layer colour replaces the pixel. With it, the layer colour
      // goes over (1 − alpha) of the colour below, scaled by alpha first when unpremultiplied and
      // added as is when premultiplied.
      for (int c = 0; c < 3; ++c) {
        if (!source_alpha) out[c] = src[c];
        else if (unpremultiplied) out[c] = src[c] * src[3] + out[c] * (1 - src[3]);
        else out[c] = src[c] + out[c] * (1 - src[3]);
      }
      eye.Write(target_x + x, y,
                {static_cast<float>(out[0]), static_cast<float>(out[1]), static_cast<float>(out[2]), below.w});
    }
  }
}

}  // namespace qv::media::testing
