// Brightness edited in config.json while streaming, seen on the converted
// picture: the live settings watcher applies the edit when the value was
// copied from the file at load, and a variable the process was started with
// keeps overriding the file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <tav_conv.h>

#include "config/shared_settings.h"
#include "net/socket_address.h"
#include "settings/watcher.h"
#include "test_textures.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path ConfigFile() { return fs::path(SharedSettingsPath()); }

void WriteBrightness(const char* value, int mtime_step) {
  fs::create_directories(ConfigFile().parent_path());
  std::ofstream(ConfigFile(), std::ios::trunc) << "{\"brightness\": " << value << ", \"bitrate_mbps\": 80}";
  // Moved forward so the watcher sees the change whatever the clock's resolution.
  fs::last_write_time(ConfigFile(), fs::file_time_type::clock::now() + std::chrono::seconds(mtime_step));
}

// The 10-bit luma code of a mid-grey picture after the conversion.
int ConvertedGreyLuma() {
  auto eye = qv::media::testing::SolidTexture(qv::gpu::PixelFormat::BGRA8Unorm, 16, 8, 0.25f, 0.25f, 0.25f);
  qv::media::testing::PixelBufferHolder picture(32, 8);
  EXPECT_EQ(tav_conv_rect(picture.buffer, eye.get(), 0, eye.get(), 0), 0);
  return picture.buffer->PlaneRow(0, 4)[8] / 64;
}

// The luma once the watcher has had time for two polls of the file.
int LumaAfterEdit(const char* value) {
  const int before = ConvertedGreyLuma();
  WriteBrightness(value, 10);
  const auto until = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < until && ConvertedGreyLuma() == before) std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(1100ms);
  return ConvertedGreyLuma();
}

// Both cases in one process, in this order: a variable once noted as
// copied from the file stays so for the life of the process.
TEST(LiveBrightness, OnlyTheProcessOwnVariableOverridesFileEdits) {
  struct Case {
    const char* name;
    bool own_variable;
    bool follows_edits;
  };
  for (const Case c : {Case{"variable set by the process", true, false},
                       Case{"value copied from config.json at load", false, true}}) {
    SCOPED_TRACE(c.name);
    unsetenv("KEST_BRIGHTNESS");
    if (c.own_variable) setenv("KEST_BRIGHTNESS", "1.0", 1);
    WriteBrightness("1.0", 0);
    KestLoadConfigFile();  // what the library does at load
    ASSERT_STREQ(std::getenv("KEST_BRIGHTNESS"), "1.0");
    auto watcher = tavsrv::settings::spawn_watcher(tavsrv::net::IpAddress::v4_loopback());
    ASSERT_TRUE(watcher.running());
    std::this_thread::sleep_for(200ms);
    const int at_one = ConvertedGreyLuma();
    const int at_two = LumaAfterEdit("2.0");
    if (c.follows_edits) {
      EXPECT_GT(at_two, at_one + 100) << "gain 1.0 gave " << at_one;
      EXPECT_EQ(LumaAfterEdit("1.0"), at_one);
    } else {
      EXPECT_EQ(at_two, at_one);
    }
    watcher.stop();
  }
}

}  // namespace
}  // namespace tavrel
