/*
 * Maps the output picture's pixels to texel coordinates on a quad, cylinder or projection layer,
 * and bounds the pixels a layer can reach. MakeLayerView moves the eye into the layer's frame
 * once. It holds the eye's origin there, the ray through pixel (0, 0)'s centre and the per-pixel x
 * and y steps of that ray, and checks the shape to set usable. LayerBounds clips the work to a
 * pixel box, using the view and the layer's pose in the eye's frame. MapRow walks a run of a row,
 * meeting each ray with the shape and writing s, t in rect units and a covered flag.
 */
#include "layer_projection.h"

#include <algorithm>
#include <cmath>

#include "avx512_support.h"

namespace qv::media {

namespace {

constexpr float kPi = 3.14159265358979f;
// Points nearer the eye's plane than this are treated as behind it.
constexpr float kNear = 1e-4f;

struct Vec3 {
  float x, y, z;
};

Vec3 Cross(const Vec3& a, const Vec3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// v rotated by the unit quaternion (qx, qy, qz, qw).
Vec3 Rotate(const float q[4], const Vec3& v) {
  const Vec3 u{q[0], q[1], q[2]};
  const Vec3 t = Cross(u, v);
  const Vec3 t2{2 * t.x, 2 * t.y, 2 * t.z};
  const Vec3 c = Cross(u, t2);
  return {v.x + q[3] * t2.x + c.x, v.y + q[3] * t2.y + c.y, v.z + q[3] * t2.z + c.z};
}

bool Finite(const float* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// Where a point in the eye's frame lands in the picture; false behind the eye.
bool ProjectPoint(const TavConvLayer& layer, const Vec3& p, std::uint32_t width, std::uint32_t height, float* x,
                  float* y) {
  // The eye looks down -z, so a point must lie at least kNear ahead; NaN fails too.
  if (!(p.z < -kNear)) return false;
  const float tx = p.x / -p.z, ty = p.y / -p.z;
  *x = (tx - layer.eye_fov[0]) / (layer.eye_fov[1] - layer.eye_fov[0]) * static_cast<float>(width);
  *y = (layer.eye_fov[2] - ty) / (layer.eye_fov[2] - layer.eye_fov[3]) * static_cast<float>(height);
  return std::isfinite(*x) && std::isfinite(*y);
}

PixelBox WholePicture(std::uint32_t width, std::uint32_t height) {
  return {0, 0, static_cast<int>(width), static_cast<int>(height)};
}

// The box around points in the eye's frame, with a margin of one pixel for
// the rounding; the whole picture when one is behind the eye.
PixelBox BoxAround(const TavConvLayer& layer, const Vec3* points, int count, std::uint32_t width,
                   std::uint32_t height) {
  float lo_x = INFINITY, lo_y = INFINITY, hi_x = -INFINITY, hi_y = -INFINITY;
  for (int i = 0; i < count; ++i) {
    float x, y;
    // One point behind the eye makes its projection unbounded, so the whole picture is returned.
    if (!ProjectPoint(layer, points[i], width, height, &x, &y)) return WholePicture(width, height);
    lo_x = std::min(lo_x, x), hi_x = std::max(hi_x, x);
    lo_y = std::min(lo_y, y), hi_y = std::max(hi_y, y);
  }
  const auto clamp = [](float v, std::uint32_t size) {
    return static_cast<int>(std::clamp(v, 0.0f, static_cast<float>(size)));
  };
  // A box from lo_x 10.3 to hi_x 20.2 becomes x0 = 9, x1 = 23, then clamped to [0, size].
  return {clamp(std::floor(lo_x) - 1, width), clamp(std::floor(lo_y) - 1, height), clamp(std::ceil(hi_x) + 2, width),
          clamp(std::ceil(hi_y) + 2, height)};
}

// Takes a point in the layer's frame into the eye's frame: rotate, then translate.
Vec3 ToEye(const TavConvLayer& layer, const Vec3& local) {
  const Vec3 r = Rotate(layer.orientation, local);
  return {r.x + layer.position[0], r.y + layer.position[1], r.z + layer.position[2]};
}

// The quad's corners cut by the plane just before the eye: the part in
// front of the eye, whose projection bounds the quad.
PixelBox QuadBounds(const TavConvLayer& layer, std::uint32_t width, std::uint32_t height) {
  // The quad lies centred in its local z = 0 plane, shape[0] wide and shape[1] high.
  const float hw = layer.shape[0] / 2, hh = layer.shape[1] / 2;
  const Vec3 corners[4] = {ToEye(layer, {-hw, hh, 0}), ToEye(layer, {hw, hh, 0}), ToEye(layer, {hw, -hh, 0}),
                           ToEye(layer, {-hw, -hh, 0})};
  Vec3 kept[8];
  int count = 0;
  // Clipping at twice ProjectPoint's cutoff keeps every kept point strictly in front, so BoxAround
  // never falls back to the whole picture for a clipped quad.
  const float plane = -2 * kNear;
  for (int i = 0; i < 4; ++i) {
    const Vec3& a = corners[i];
    const Vec3& b = corners[(i + 1) % 4];
    // Walks each edge a to b: a is kept when in front, and the edge's crossing with the plane is
    // added when it crosses.
    const bool a_in = a.z <= plane, b_in = b.z <= plane;
    if (a_in) kept[count++] = a;
    if (a_in != b_in) {
      const float f = (plane - a.z) / (b.z - a.z);
      kept[count++] = {a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), plane};
    }
  }
  // All corners behind the eye: the box is empty and no pixel is visited.
  if (count == 0) return {};
  return BoxAround(layer, kept, count, width, height);
}

// Cylinders: points along the arc's edges; the whole picture when the eye is
// not inside the cylinder (its outline then folds).
PixelBox CylinderBounds(const LayerView& view, const TavConvLayer& layer, std::uint32_t width,
                        std::uint32_t height) {
  const float radius = view.shape[0], angle = view.shape[1], half_height = view.shape[2] / 2;
  // An infinite radius, or an eye outside the radius in x-z or beyond the half height, gives the
  // whole picture.
  if (!std::isfinite(radius) || view.origin[0] * view.origin[0] + view.origin[2] * view.origin[2] >= radius * radius ||
      std::fabs(view.origin[1]) >= half_height)
    return WholePicture(width, height);
  constexpr int kSteps = 64;
  Vec3 points[2 * (kSteps + 1)];
  for (int i = 0; i <= kSteps; ++i) {
    const float a = -angle / 2 + angle * static_cast<float>(i) / kSteps;
    const float x = radius * std::sin(a), z = -radius * std::cos(a);
    points[2 * i] = ToEye(layer, {x, half_height, z});
    points[2 * i + 1] = ToEye(layer, {x, -half_height, z});
  }
  // The edges curve away between the points by less than this share of the radius.
  PixelBox box = BoxAround(layer, points, 2 * (kSteps + 1), width, height);
  if (box.Empty()) return box;
  // The margin grows with the picture: for 2000 pixels it is 2 + 2000 / 64 = 33.
  const int margin = 2 + static_cast<int>(std::max(width, height) / kSteps);
  box.x0 = std::max(0, box.x0 - margin), box.y0 = std::max(0, box.y0 - margin);
  box.x1 = std::min(static_cast<int>(width), box.x1 + margin);
  box.y1 = std::min(static_cast<int>(height), box.y1 + margin);
  return box;
}

}  // namespace

// Invalid pose, field of view, picture size or rect returns before the kind switch assigns usable.
LayerView MakeLayerView(const TavConvLayer& layer, std::uint32_t width, std::uint32_t height) {
  LayerView view;
  view.kind = layer.kind;
  view.rect_width = static_cast<float>(layer.rect_width);
  view.rect_height = static_cast<float>(layer.rect_height);
  const float* q = layer.orientation;
  // A near-zero quaternion cannot be normalised. The inverse below divides by norm, so it is unit
  // length even when the layer's is not.
  const float norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (!Finite(layer.orientation, 4) || !Finite(layer.position, 3) || !Finite(layer.eye_fov, 4) || !(norm > 0.5f) ||
      width == 0 || height == 0 || layer.rect_width <= 0 || layer.rect_height <= 0)
    return view;
  // The inverse rotation takes eye directions into the layer's frame.
  const float inverse[4] = {-q[0] / norm, -q[1] / norm, -q[2] / norm, q[3] / norm};
  // The eye sits at the layer's origin negated and rotated back, giving the eye's position in the
  // layer's frame.
  const Vec3 origin = Rotate(inverse, {-layer.position[0], -layer.position[1], -layer.position[2]});
  const float fw = static_cast<float>(width), fh = static_cast<float>(height);
  const float dx = (layer.eye_fov[1] - layer.eye_fov[0]) / fw;
  const float dy = (layer.eye_fov[3] - layer.eye_fov[2]) / fh;
  // dx and dy are tangent steps per pixel, and base is the ray through pixel (0, 0)'s centre at z
  // = -1. With fov -1..1 and width 4, dx = 0.5 and base x = -0.75. Rotation is linear, so the ray
  // of pixel (x, y) is base + x step_x + y step_y.
  const Vec3 base = Rotate(inverse, {layer.eye_fov[0] + 0.5f * dx, layer.eye_fov[2] + 0.5f * dy, -1.0f});
  const Vec3 step_x = Rotate(inverse, {dx, 0, 0});
  const Vec3 step_y = Rotate(inverse, {0, dy, 0});
  const Vec3* from[4] = {&origin, &base, &step_x, &step_y};
  float* to[4] = {view.origin, view.base, view.step_x, view.step_y};
  for (int i = 0; i < 4; ++i) to[i][0] = from[i]->x, to[i][1] = from[i]->y, to[i][2] = from[i]->z;
  switch (layer.kind) {
    case TAV_CONV_LAYER_QUAD:
      view.shape[0] = layer.shape[0], view.shape[1] = layer.shape[1];
      view.usable = std::isfinite(layer.shape[0]) && std::isfinite(layer.shape[1]) && layer.shape[0] > 0 &&
                    layer.shape[1] > 0;
      break;
    case TAV_CONV_LAYER_CYLINDER: {
      // A radius of zero or infinity is a cylinder at infinity.
      const float radius = layer.shape[0] > 0 && std::isfinite(layer.shape[0]) ? layer.shape[0] : INFINITY;
      // The angle is capped at a full turn.
      const float angle = std::min(layer.shape[1], 2 * kPi);
      view.shape[0] = radius, view.shape[1] = angle;
      // Its height over its radius when infinite.
      view.shape[2] = (std::isfinite(radius) ? radius : 1.0f) * angle / layer.shape[2];
      view.usable = angle > 0 && layer.shape[2] > 0 && std::isfinite(view.shape[2]) && view.shape[2] > 0;
      break;
    }
    case TAV_CONV_LAYER_PROJECTION:
      for (int i = 0; i < 4; ++i) view.shape[i] = layer.shape[i];
      // A projection needs a right tangent above the left and an up tangent above the down.
      view.usable = Finite(layer.shape, 4) && layer.shape[1] > layer.shape[0] && layer.shape[2] > layer.shape[3];
      break;
    default: break;
  }
  return view;
}

PixelBox LayerBounds(const TavConvLayer& layer, const LayerView& view, std::uint32_t width, std::uint32_t height) {
  // Layers that are not usable give an empty box; projection and unknown kinds give the whole
  // picture.
  if (!view.usable) return {};
  switch (view.kind) {
    case TAV_CONV_LAYER_QUAD: return QuadBounds(layer, width, height);
    case TAV_CONV_LAYER_CYLINDER: return CylinderBounds(view, layer, width, height);
    default: return WholePicture(width, height);
  }
}

// Fills s, t and covered for pixels x0 to x0 + n - 1 of row y. Uncovered pixels get 0 in all
// three.
QV_VECTOR_CLONES_WITH_V4 void MapRow(const LayerView& view, int y, int x0, int n, float* s, float* t,
                                     std::uint8_t* covered) {
  const float fy = static_cast<float>(y);
  const float ox = view.origin[0], oy = view.origin[1], oz = view.origin[2];
  const float bx = view.base[0] + fy * view.step_y[0], by = view.base[1] + fy * view.step_y[1],
              bz = view.base[2] + fy * view.step_y[2];
  const float sx = view.step_x[0], sy = view.step_x[1], sz = view.step_x[2];
  const float rw = view.rect_width, rh = view.rect_height;
  switch (view.kind) {
    case TAV_CONV_LAYER_QUAD: {
      const float inv_w = 1.0f / view.shape[0], inv_h = 1.0f / view.shape[1];
      for (int i = 0; i < n; ++i) {
        const float fx = static_cast<float>(x0 + i);
        const float dx = bx + fx * sx, dy = by + fx * sy, dz = bz + fx * sz;
        // NaN or infinite values from rays parallel to the plane fail the range tests below, so
        // such pixels stay uncovered.
        const float dist = -oz / dz;  // along the ray to the plane z = 0
        const float u = (ox + dist * dx) * inv_w + 0.5f;
        // u runs from the quad's left edge; v runs from its top, since local y points up.
        const float v = 0.5f - (oy + dist * dy) * inv_h;
        const bool hit = dist > 0 && u >= 0 && u < 1 && v >= 0 && v < 1;
        covered[i] = hit ? 1 : 0;
        s[i] = hit ? u * rw : 0.0f;
        t[i] = hit ? v * rh : 0.0f;
      }
      return;
    }
    case TAV_CONV_LAYER_CYLINDER: {
      const float radius = view.shape[0], angle = view.shape[1], cylinder_height = view.shape[2];
      if (!std::isfinite(radius)) {
        // At infinity only the direction counts.
        for (int i = 0; i < n; ++i) {
          const float fx = static_cast<float>(x0 + i);
          const float dx = bx + fx * sx, dy = by + fx * sy, dz = bz + fx * sz;
          covered[i] = 0, s[i] = 0, t[i] = 0;
          const float flat = std::sqrt(dx * dx + dz * dz);
          // A vertical ray has no azimuth, so it stays uncovered.
          if (!(flat > 0)) continue;
          const float a = std::atan2(dx, -dz);
          // The azimuth is measured from -z, so the arc's centre is u = 0.5. v uses the ray's
          // slope over the height per unit radius.
          const float u = a / angle + 0.5f, v = 0.5f - dy / flat / cylinder_height;
          if (u >= 0 && u < 1 && v >= 0 && v < 1) covered[i] = 1, s[i] = u * rw, t[i] = v * rh;
        }
        return;
      }
      for (int i = 0; i < n; ++i) {
        const float fx = static_cast<float>(x0 + i);
        const float dx = bx + fx * sx, dy = by + fx * sy, dz = bz + fx * sz;
        covered[i] = 0, s[i] = 0, t[i] = 0;
        // |o + k d| = radius in the x-z plane: the nearer hit in front of
        // the eye that lies on the arc, else the farther one.
        const float qa = dx * dx + dz * dz, qb = ox * dx + oz * dz, qc = ox * ox + oz * oz - radius * radius;
        const float disc = qb * qb - qa * qc;
        // A zero or NaN qa, or a negative discriminant, means the ray misses the cylinder.
        if (!(qa > 0) || disc < 0) continue;
        const float root = std::sqrt(disc);
        // qa > 0, so the nearer hit comes first; the farther one is tried only when the nearer is
        // behind the eye or off the arc.
        const float hits[2] = {(-qb - root) / qa, (-qb + root) / qa};
        for (float k : hits) {
          if (!(k > 0)) continue;
          const float hx = ox + k * dx, hy = oy + k * dy, hz = oz + k * dz;
          const float u = std::atan2(hx, -hz) / angle + 0.5f;
          const float v = 0.5f - hy / cylinder_height;
          if (u >= 0 && u < 1 && v >= 0 && v < 1) {
            covered[i] = 1, s[i] = u * rw, t[i] = v * rh;
            break;
          }
        }
      }
      return;
    }
    case TAV_CONV_LAYER_PROJECTION: {
      const float l = view.shape[0], r = view.shape[1], up = view.shape[2], down = view.shape[3];
      for (int i = 0; i < n; ++i) {
        const float fx = static_cast<float>(x0 + i);
        const float dx = bx + fx * sx, dy = by + fx * sy, dz = bz + fx * sz;
        const float tx = dx / -dz, ty = dy / -dz;
        // The same tangent mapping as ProjectPoint, over the layer's own tangents. dz < 0 keeps
        // only rays ahead of the eye.
        const float u = (tx - l) / (r - l), v = (up - ty) / (up - down);
        const bool hit = dz < 0 && u >= 0 && u < 1 && v >= 0 && v < 1;
        covered[i] = hit ? 1 : 0;
        s[i] = hit ? u * rw : 0.0f;
        t[i] = hit ? v * rh : 0.0f;
      }
      return;
    }
    default:
      // Unknown kinds cover nothing.
      for (int i = 0; i < n; ++i) covered[i] = 0, s[i] = 0, t[i] = 0;
  }
}

}  // namespace qv::media
