// Debian's hello_xr (-g Vulkan2, on lavapipe) through the loader and the
// runtime, streaming to headset-sim on loopback: the pictures headset-sim
// decodes hold hello_xr's scene, cubes on its background, not an empty or
// uninitialised picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <thread>

#include "png_frame_code.h"
#include "process_runner.h"
#include "summary_json.h"

namespace qv_e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Share of the picture's pixels whose colour differs clearly from the most
// common one (hello_xr's clear colour).
double ShareOffBackground(const RgbPicture& picture) {
  std::map<uint32_t, size_t> counts;
  const size_t pixels = static_cast<size_t>(picture.width) * picture.height;
  // Colours quantised to 16 levels, so coding noise does not count.
  auto key = [&](size_t i) {
    const uint8_t* p = &picture.rgb[3 * i];
    return static_cast<uint32_t>(p[0] >> 4) << 8 | static_cast<uint32_t>(p[1] >> 4) << 4 | (p[2] >> 4);
  };
  for (size_t i = 0; i < pixels; ++i) ++counts[key(i)];
  size_t background = 0;
  for (const auto& [colour, count] : counts) background = std::max(background, count);
  return 1.0 - static_cast<double>(background) / static_cast<double>(pixels);
}

TEST(HelloXrStreamTest, DecodedPicturesShowTheScene) {
  const fs::path work = fs::path(QV_E2E_WORK_DIR) / "hello_xr";
  fs::remove_all(work);
  fs::create_directories(work / "png");
  ChildProcess sim(QV_HEADSET_SIM,
                   {"--duration", "30", "--summary-json", (work / "summary.json").string(), "--png-dir",
                    (work / "png").string(), "--png-every", "10", "--quiet"},
                   {}, (work / "headset-sim.log").string());
  ASSERT_TRUE(sim.Started());
  std::this_thread::sleep_for(300ms);
  // hello_xr quits on a key press on its standard input.
  ChildProcess app("/bin/sh", {"-c", "(sleep 12; echo) | exec /usr/bin/hello_xr -g Vulkan2"},
                   {std::string("XR_RUNTIME_JSON=") + QV_RUNTIME_MANIFEST, "VK_ICD_FILENAMES=" QV_LAVAPIPE_ICD},
                   (work / "hello_xr.log").string());
  ASSERT_TRUE(app.Started());
  const int app_status = app.Wait(std::chrono::seconds(90));
  const int sim_status = sim.Wait(std::chrono::seconds(60));
  const std::string app_log = ReadFile((work / "hello_xr.log").string());
  const std::string summary = ReadFile((work / "summary.json").string());
  ASSERT_EQ(app_status, 0) << app_log;
  ASSERT_EQ(sim_status, 0) << ReadFile((work / "headset-sim.log").string());

  const auto decoded = NumberAt(summary, {"decode", "decoded"});
  ASSERT_TRUE(decoded.has_value()) << summary;
  EXPECT_GE(*decoded, 20.0) << summary;
  EXPECT_EQ(NumberAt(summary, {"decode", "decode_errors"}).value_or(-1), 0.0) << summary;
  EXPECT_EQ(NumberAt(summary, {"video", "reassembly", "units_lost"}).value_or(-1), 0.0) << summary;

  int pictures = 0;
  for (const auto& entry : fs::directory_iterator(work / "png")) {
    const auto picture = ReadPng(entry.path().string());
    ASSERT_TRUE(picture.has_value()) << entry.path();
    ASSERT_GT(picture->width, 0);
    // Cubes cover part of the view; an empty, black or garbage picture does
    // not have one dominant colour with a few percent of something else.
    const double off = ShareOffBackground(*picture);
    EXPECT_GT(off, 0.005) << entry.path() << ": nothing but the background";
    EXPECT_LT(off, 0.9) << entry.path() << ": no background colour at all";
    ++pictures;
  }
  EXPECT_GE(pictures, 2);
}

}  // namespace
}  // namespace qv_e2e
