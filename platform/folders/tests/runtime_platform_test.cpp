/*
 * Checks the folder mapping for every platform through one parameterised test over a table of
 * environments and expected paths, then covers JoinPath, the build's platform kind and
 * ModuleDirectory.
 */
#include "tavrel/runtime_platform.h"

#include <gtest/gtest.h>

namespace rp = tavrel::runtime_platform;

namespace {

// One row: a platform and environment with the expected config root, state root, shared settings
// folder and logs folder.
struct FolderCase {
  const char* name;
  rp::PlatformKind kind;
  rp::EnvironmentPaths env;
  std::string config_root, state_root, settings_dir, logs_dir;
};

// Fields follow EnvironmentPaths order: home, XDG config, XDG state, then APPDATA.
const rp::EnvironmentPaths kHomeOnly{"/home/u", "", "", ""};
const rp::EnvironmentPaths kXdg{"/home/u", "/cfg", "/state", ""};
const rp::EnvironmentPaths kNothing{"", "", "", ""};

class FolderTable : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FolderTable, MapsEachFolder) {
  const auto& c = GetParam();
  EXPECT_EQ(rp::ConfigRootForPlatform(c.kind, c.env), c.config_root);
  EXPECT_EQ(rp::StateRootForPlatform(c.kind, c.env), c.state_root);
  EXPECT_EQ(rp::SharedSettingsDirForPlatform(c.kind, c.env), c.settings_dir);
  EXPECT_EQ(rp::LogsDirForPlatform(c.kind, c.env), c.logs_dir);
}

// The MacOS row uses kXdg to show that XDG values are ignored there, and the NoHome rows show that
// an empty HOME empties every folder; the final lambda names each instance after its row, such as
// Platforms/FolderTable.MapsEachFolder/LinuxXdg.
INSTANTIATE_TEST_SUITE_P(
    Platforms, FolderTable,
    ::testing::Values(
        FolderCase{"MacOS", rp::PlatformKind::MacOS, kXdg, "/home/u/Library/Application Support/Tavrel",
                   "/home/u/Library/Application Support/Tavrel", "/home/u/Library/Application Support/Quorvane",
                   "/home/u/Library/Logs/Quorvane"},
        FolderCase{"LinuxHome", rp::PlatformKind::Linux, kHomeOnly, "/home/u/.config/tavrel",
                   "/home/u/.local/state/tavrel", "/home/u/.config/quorvane", "/home/u/.local/state/quorvane/logs"},
        FolderCase{"LinuxXdg", rp::PlatformKind::Linux, kXdg, "/cfg/tavrel", "/state/tavrel", "/cfg/quorvane",
                   "/state/quorvane/logs"},
        FolderCase{"LinuxNoHome", rp::PlatformKind::Linux, kNothing, "", "", "", ""},
        FolderCase{"MacNoHome", rp::PlatformKind::MacOS, kNothing, "", "", "", ""},
        FolderCase{"WindowsAppData", rp::PlatformKind::Windows, rp::EnvironmentPaths{"/h", "", "", "C:/AD"},
                   "C:/AD/Tavrel", "C:/AD/Tavrel", "C:/AD/Quorvane", "C:/AD/Quorvane/Logs"},
        FolderCase{"WindowsHome", rp::PlatformKind::Windows, kHomeOnly, "/home/u/AppData/Roaming/Tavrel",
                   "/home/u/AppData/Roaming/Tavrel", "/home/u/AppData/Roaming/Quorvane",
                   "/home/u/AppData/Roaming/Quorvane/Logs"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JoinPath, EmptyBaseGivesEmpty) {
  EXPECT_EQ(rp::JoinPath("", "x"), "");
  EXPECT_EQ(rp::JoinPath("/a", "b/c"), "/a/b/c");
  // A trailing slash on the base is not doubled.
  EXPECT_EQ(rp::JoinPath("/a/", "b"), "/a/b");
}

// Holds only when the suite is built and run on Linux.
TEST(CurrentPlatform, IsLinuxHere) { EXPECT_EQ(rp::CurrentPlatform(), rp::PlatformKind::Linux); }

TEST(ModuleDirectory, FindsThisProgramsFolder) {
  // ModuleDirectory's own address lies inside a loaded file, so the result is that file's absolute
  // folder; nullptr lies in none and gives the fallback.
  const std::string dir = rp::ModuleDirectory(reinterpret_cast<const void*>(&rp::ModuleDirectory));
  EXPECT_NE(dir, ".");
  EXPECT_EQ(dir.front(), '/');
  EXPECT_EQ(rp::ModuleDirectory(nullptr), ".");
}

}  // namespace
