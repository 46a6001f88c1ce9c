// xr-sample --quad streams to headset-sim: in the decoded pictures the panel
// lands where its pose and each eye's field of view put it (corners within
// 2 pixels), its half-transparent edge is blended over the scene, its inside
// shows its pattern the right way up, and the scene elsewhere is as drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "panel.h"
#include "png_frame_code.h"
#include "process_runner.h"

namespace qv_e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using xr_sample::PanelTexelAt;

constexpr int kEyeWidth = 768;
constexpr int kEyeHeight = 720;
constexpr double kIpd = 0.063;  // headset-sim's default
constexpr int kCodeBandRows = 32;

struct Rgb {
  double r = 0, g = 0, b = 0;
};

// xr-sample's scene at (x, y) of an eye for a frame (its pattern kernel).
Rgb Scene(int x, int y, uint32_t frame, int eye) {
  const uint32_t bar = (frame * 8u) % kEyeWidth;
  if (static_cast<uint32_t>(x) >= bar && static_cast<uint32_t>(x) < bar + 16) return {255, 255, 255};
  return {static_cast<double>((x * 255u) / kEyeWidth),
          static_cast<double>(((y + frame * 4u) * 255u / kEyeHeight) & 0xff), eye == 0 ? 64.0 : 192.0};
}

// What covers a pixel: nothing, the panel's edge band or its inside (with
// the quadrant), found by following the pixel's ray to the tilted quad.
struct Hit {
  bool covered = false;
  double u = 0, v = 0;  // panel texels
};

struct EyeGeometry {
  double tangents[4];  // left, right, up, down (signed)
  double eye_x;        // the eye in the head's frame
};

Hit Trace(const EyeGeometry& eye, double px, double py) {
  const double tx = eye.tangents[0] + px / kEyeWidth * (eye.tangents[1] - eye.tangents[0]);
  const double ty = eye.tangents[2] + py / kEyeHeight * (eye.tangents[3] - eye.tangents[2]);
  // The quad's frame: centre (0, 0, -d) in the head's frame, turned by the
  // tilt about +X (top leaning away); its axes in the head's frame.
  const double a = -xr_sample::kPanelTiltDegrees * M_PI / 180.0;
  const double ax[3] = {1, 0, 0}, ay[3] = {0, std::cos(a), std::sin(a)}, az[3] = {0, -std::sin(a), std::cos(a)};
  const double o[3] = {eye.eye_x, 0, xr_sample::kPanelDistance};  // the eye from the quad's centre
  const double d[3] = {tx, ty, -1};
  const auto dot = [](const double* p, const double* q) { return p[0] * q[0] + p[1] * q[1] + p[2] * q[2]; };
  const double oz = dot(o, az), dz = dot(d, az);
  const double k = -oz / dz;
  Hit hit;
  if (!(k > 0)) return hit;
  const double hx = dot(o, ax) + k * dot(d, ax), hy = dot(o, ay) + k * dot(d, ay);
  hit.u = (hx / xr_sample::kPanelMetresWide + 0.5) * xr_sample::kPanelWidth;
  hit.v = (0.5 - hy / xr_sample::kPanelMetresHigh) * xr_sample::kPanelHeight;
  hit.covered = hit.u >= 0 && hit.u < xr_sample::kPanelWidth && hit.v >= 0 && hit.v < xr_sample::kPanelHeight;
  return hit;
}

// Where a panel texel corner lands in the picture.
std::array<double, 2> Project(const EyeGeometry& eye, double u, double v) {
  const double a = -xr_sample::kPanelTiltDegrees * M_PI / 180.0;
  const double x = (u / xr_sample::kPanelWidth - 0.5) * xr_sample::kPanelMetresWide;
  const double y = (0.5 - v / xr_sample::kPanelHeight) * xr_sample::kPanelMetresHigh;
  const double p[3] = {x - eye.eye_x, y * std::cos(a), y * std::sin(a) - xr_sample::kPanelDistance};
  const double tx = p[0] / -p[2], ty = p[1] / -p[2];
  return {(tx - eye.tangents[0]) / (eye.tangents[1] - eye.tangents[0]) * kEyeWidth,
          (eye.tangents[2] - ty) / (eye.tangents[2] - eye.tangents[3]) * kEyeHeight};
}

// 0 outside, 1 edge band, 2 + quadrant inside.
int ClassOf(const Hit& hit) {
  if (!hit.covered) return 0;
  const auto texel = PanelTexelAt(static_cast<uint32_t>(hit.u), static_cast<uint32_t>(hit.v));
  if (texel.a != 255) return 1;
  return 2 + (hit.v >= xr_sample::kPanelHeight / 2 ? 2 : 0) + (hit.u >= xr_sample::kPanelWidth / 2 ? 1 : 0);
}

Rgb Decoded(const RgbPicture& picture, int eye, int x, int y) {
  const uint8_t* p = &picture.rgb[3 * (static_cast<size_t>(y) * picture.width + eye * kEyeWidth + x)];
  return {static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2])};
}

double Difference(const Rgb& a, const Rgb& b) {
  return (std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b)) / 3;
}

Rgb Expected(const Hit& hit, const Rgb& below) {
  if (!hit.covered) return below;
  const auto t = PanelTexelAt(static_cast<uint32_t>(hit.u), static_cast<uint32_t>(hit.v));
  const double a = t.a / 255.0;
  return {t.r * a + below.r * (1 - a), t.g * a + below.g * (1 - a), t.b * a + below.b * (1 - a)};
}

class LayersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = fs::path(QV_E2E_WORK_DIR) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(work_);
    fs::create_directories(work_ / "png");
  }

  void Run(const std::vector<std::string>& sample_extra) {
    ChildProcess sim(QV_HEADSET_SIM,
                     {"--duration", "6", "--png-dir", (work_ / "png").string(), "--png-every", "2", "--motion",
                      "still", "--quiet"},
                     {}, (work_ / "headset-sim.log").string());
    ASSERT_TRUE(sim.Started());
    std::this_thread::sleep_for(300ms);
    std::vector<std::string> args = {"--seconds", "3", "--frames", "1000000", "--size",
                                     std::to_string(kEyeWidth) + "x" + std::to_string(kEyeHeight)};
    args.insert(args.end(), sample_extra.begin(), sample_extra.end());
    // Colours straight into the codes, no foveation: the pictures map 1:1 to the eyes' tangents.
    ChildProcess sample(QV_XR_SAMPLE, args,
                        {std::string("XR_RUNTIME_JSON=") + QV_RUNTIME_MANIFEST, "KEST_FOVEATION=0", "KEST_CONV_GAMMA=0"},
                        (work_ / "xr-sample.log").string());
    ASSERT_TRUE(sample.Started());
    sample_status_ = sample.Wait(60s);
    sim_status_ = sim.Wait(60s);
    sample_log_ = ReadFile((work_ / "xr-sample.log").string());
  }

  // The last fields of view xr-sample submitted, per eye.
  std::optional<std::array<EyeGeometry, 2>> Eyes() const {
    std::array<EyeGeometry, 2> eyes{};
    bool seen[2] = {false, false};
    const std::regex line("xr-sample: eye ([01]) fov tangents (\\S+) (\\S+) (\\S+) (\\S+)");
    for (std::sregex_iterator it(sample_log_.begin(), sample_log_.end(), line), end; it != end; ++it) {
      const int e = std::stoi((*it)[1].str());
      for (int i = 0; i < 4; ++i) eyes[e].tangents[i] = std::stod((*it)[2 + i].str());
      eyes[e].eye_x = (e == 0 ? -0.5 : 0.5) * kIpd;
      seen[e] = true;
    }
    if (!seen[0] || !seen[1]) return std::nullopt;
    return eyes;
  }

  fs::path work_;
  int sample_status_ = -1, sim_status_ = -1;
  std::string sample_log_;
};

// The first pixel from outside along a line at which the picture departs
// from the scene, or where the traced quad starts: the position along the line.
template <typename Covered>
int FirstCovered(int from, int step, int count, Covered covered) {
  for (int i = 0, at = from; i < count; ++i, at += step)
    if (covered(at) && covered(at + step)) return at;
  return -1000;
}

TEST_F(LayersTest, AQuadLandsWhereItsPoseAndTheFieldOfViewPutIt) {
  Run({"--quad"});
  ASSERT_EQ(sample_status_, 0) << sample_log_;
  ASSERT_EQ(sim_status_, 0);
  const auto eyes = Eyes();
  ASSERT_TRUE(eyes.has_value()) << "xr-sample printed no field of view:\n" << sample_log_;

  // The panel's swapchain is copied from its first showing on, so from the
  // second frame every picture shows it; the last few are checked (a
  // sanitizer build streams only a few).
  const std::regex name("frame_([0-9]+)\\.png");
  std::vector<std::pair<uint32_t, fs::path>> files;
  for (const auto& entry : fs::directory_iterator(work_ / "png")) {
    std::smatch match;
    const std::string file = entry.path().filename().string();
    if (!std::regex_match(file, match, name)) continue;
    const uint32_t frame = static_cast<uint32_t>(std::stoul(match[1].str()));
    if (frame >= 3) files.emplace_back(frame, entry.path());
  }
  std::sort(files.begin(), files.end());
  if (files.size() > 4) files.erase(files.begin(), files.end() - 4);
  // What covers each pixel of each eye, and its class: the same in every picture.
  std::array<std::vector<Hit>, 2> hits;
  std::array<std::vector<int>, 2> classes;
  for (int e = 0; e < 2; ++e) {
    hits[e].resize(kEyeWidth * kEyeHeight);
    classes[e].resize(kEyeWidth * kEyeHeight);
    for (int y = 0; y < kEyeHeight; ++y)
      for (int x = 0; x < kEyeWidth; ++x) {
        hits[e][y * kEyeWidth + x] = Trace((*eyes)[e], x + 0.5, y + 0.5);
        classes[e][y * kEyeWidth + x] = ClassOf(hits[e][y * kEyeWidth + x]);
      }
  }
  int pictures = 0;
  for (const auto& [frame, path] : files) {
    const std::string file = path.filename().string();
    const auto picture = ReadPng(path.string());
    ASSERT_TRUE(picture.has_value()) << file;
    ASSERT_EQ(picture->width, 2 * kEyeWidth);
    ++pictures;
    for (int e = 0; e < 2; ++e) {
      SCOPED_TRACE(file + " eye " + std::to_string(e));
      const EyeGeometry& eye = (*eyes)[e];
      // Whether a pixel's 5 x 5 neighbourhood shares its class.
      const std::vector<int>& cls = classes[e];
      const auto uniform = [&](int x, int y, int r) {
        const int c = cls[y * kEyeWidth + x];
        for (int dy = -r; dy <= r; ++dy)
          for (int dx = -r; dx <= r; ++dx) {
            const int xx = x + dx, yy = y + dy;
            if (xx < 0 || yy < 0 || xx >= kEyeWidth || yy >= kEyeHeight) continue;
            if (cls[yy * kEyeWidth + xx] != c) return false;
          }
        return true;
      };
      const uint32_t bar = (frame * 8u) % kEyeWidth;
      double sums[3] = {0, 0, 0}, to_scene[3] = {0, 0, 0}, to_edge = 0;
      int counts[3] = {0, 0, 0};
      for (int y = kCodeBandRows + 4; y < kEyeHeight - 2; ++y) {
        for (int x = 2; x < kEyeWidth - 2; ++x) {
          // Sharp edges of the scene's moving bar blur in the video.
          if (x + 4 >= static_cast<int>(bar) && x < static_cast<int>(bar) + 20) continue;
          const int c = cls[y * kEyeWidth + x];
          const int group = c == 0 ? 0 : c == 1 ? 1 : 2;
          if (!uniform(x, y, group == 0 ? 4 : 2)) continue;
          const Rgb got = Decoded(*picture, e, x, y);
          const Rgb scene = Scene(x, y, frame, e);
          sums[group] += Difference(got, Expected(hits[e][y * kEyeWidth + x], scene));
          to_scene[group] += Difference(got, scene);
          if (group == 1) to_edge += Difference(got, {255, 0, 255});
          ++counts[group];
        }
      }
      ASSERT_GT(counts[1], 500) << "the traced edge band is too thin to judge";
      ASSERT_GT(counts[2], 5000);
      EXPECT_LE(sums[0] / counts[0], 6.0) << "the scene outside the panel changed";
      EXPECT_LE(sums[1] / counts[1], 10.0) << "the edge band is not half panel, half scene";
      EXPECT_GE(to_scene[1] / counts[1], 25.0) << "the edge band shows the scene alone";
      EXPECT_GE(to_edge / counts[1], 25.0) << "the edge band is opaque";
      EXPECT_LE(sums[2] / counts[2], 10.0) << "the panel's inside is not its pattern";
      EXPECT_GE(to_scene[2] / counts[2], 40.0);

      // The corners: along a row and a column 4 pixels inside each corner,
      // the picture departs from the scene within 2 pixels of where the
      // traced quad begins.
      const auto covered = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= kEyeWidth || y >= kEyeHeight) return false;
        return Difference(Decoded(*picture, e, x, y), Scene(x, y, frame, e)) > 12.0;
      };
      const double corners[4][2] = {{0, 0}, {512, 0}, {0, 256}, {512, 256}};
      for (const auto& corner : corners) {
        const auto at = Project(eye, corner[0], corner[1]);
        const int sx = corner[0] == 0 ? 1 : -1, sy = corner[1] == 0 ? 1 : -1;
        const int row = static_cast<int>(std::floor(at[1])) + 4 * sy;
        const int column = static_cast<int>(std::floor(at[0])) + 4 * sx;
        const int start_x = static_cast<int>(std::floor(at[0])) - 12 * sx;
        const int start_y = static_cast<int>(std::floor(at[1])) - 12 * sy;
        const int expected_x = FirstCovered(start_x, sx, 30, [&](int x) { return cls[row * kEyeWidth + x] != 0; });
        const int expected_y = FirstCovered(start_y, sy, 30, [&](int y) { return cls[y * kEyeWidth + column] != 0; });
        const int measured_x = FirstCovered(start_x, sx, 30, [&](int x) { return covered(x, row); });
        const int measured_y = FirstCovered(start_y, sy, 30, [&](int y) { return covered(column, y); });
        EXPECT_NEAR(measured_x, expected_x, 2) << "corner " << corner[0] << "," << corner[1] << " at " << at[0] << ","
                                                << at[1];
        EXPECT_NEAR(measured_y, expected_y, 2) << "corner " << corner[0] << "," << corner[1] << " at " << at[0] << ","
                                                << at[1];
      }
    }
  }
  EXPECT_GE(pictures, 2) << "too few pictures with the panel";
}

}  // namespace
}  // namespace qv_e2e
