/*
 * Checks how Config finds, reloads and logs its TOML file. Each test runs in a fresh folder tree
 * under QV_TEST_HOME, named after the test. The fixture gives Config a clock that returns now_ns_,
 * so a test moves time forward by changing that field instead of sleeping. WriteToml pushes every
 * file's modification time forward so each edit looks newer. The tests cover defaults, the refresh
 * interval, fallback to a file beside the module, forced loads, and where log output goes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <spdlog/spdlog.h>

#include "config/config.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

class ConfigReload : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(QV_TEST_HOME) / "config-reload" /
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Clearing the tree first stops files from an earlier run from changing the result. The state
    // folder is not created here, so a test can put a plain file in its place.
    fs::remove_all(root_);
    fs::create_directories(root_ / "config");
    fs::create_directories(root_ / "module");
  }

  std::unique_ptr<Config> MakeConfig() {
    // The clock lambda captures this, so the fixture must outlive the Config it makes.
    return std::make_unique<Config>(
        Config::Folders{(root_ / "config").string(), (root_ / "state").string(), (root_ / "module").string()},
        [this] { return now_ns_; });
  }

  void WriteToml(const fs::path& path, const std::string& text) {
    // The temporary stream closes at the end of this statement, before the modification time is
    // set.
    std::ofstream(path) << text;
    // Each edit gets a distinct modification time even on coarse clocks.
    fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::seconds(++edits_));
  }

  fs::path Preferred() const { return root_ / "config" / "tavrel-runtime.toml"; }

  fs::path root_;
  int64_t now_ns_ = 1'000'000'000;
  int edits_ = 0;
};

TEST_F(ConfigReload, AbsentFileGivesDefaultsAndNamesPreferredPath) {
  auto config = MakeConfig();
  EXPECT_EQ(config->GetValues(), ConfigValues{});
  EXPECT_EQ(config->ConfigFilePathInUse(), Preferred().string());
  EXPECT_EQ(config->StatusFilePath(), (root_ / "state" / "runtime_status.json").string());
  EXPECT_EQ(config->RuntimeLogPath(), (root_ / "state" / "tavrel-runtime.log").string());
  EXPECT_EQ(config->HeadsetLogPath(), (root_ / "state" / "tavrel-headset.log").string());
}

TEST_F(ConfigReload, EditsAreSeenOnlyAfterTheRefreshInterval) {
  WriteToml(Preferred(), "fov_degrees = 90\n");
  auto config = MakeConfig();
  EXPECT_EQ(config->GetValues().fov_degrees, 90u);  // first call always checks

  WriteToml(Preferred(), "fov_degrees = 120\n");
  // Starting at 1 s, the clock moves to 1 s + interval - 1, one nanosecond short of a recheck. The
  // next step reaches the interval exactly, and that is enough to reload.
  now_ns_ += Config::kRefreshIntervalNs - 1;
  EXPECT_EQ(config->GetValues().fov_degrees, 90u) << "checked again before 250 ms passed";

  now_ns_ += 1;
  EXPECT_EQ(config->GetValues().fov_degrees, 120u);
}

TEST_F(ConfigReload, DeletingTheFileResetsToDefaults) {
  WriteToml(Preferred(), "fov_degrees = 90\nruntime_enabled = false\n");
  auto config = MakeConfig();
  EXPECT_FALSE(config->GetValues().runtime_enabled);
  fs::remove(Preferred());
  now_ns_ += Config::kRefreshIntervalNs;
  // Removing the file brings back every default, including runtime_enabled.
  EXPECT_EQ(config->GetValues(), ConfigValues{});
}

TEST_F(ConfigReload, AbsentKeysFallBackToDefaultsNotToEarlierValues) {
  WriteToml(Preferred(), "fov_degrees = 90\nbitrate_mbps = 20\n");
  auto config = MakeConfig();
  EXPECT_EQ(config->GetValues().bitrate_mbps, 20u);
  WriteToml(Preferred(), "fov_degrees = 91\n");
  now_ns_ += Config::kRefreshIntervalNs;
  ConfigValues values = config->GetValues();
  EXPECT_EQ(values.fov_degrees, 91u);
  // 50 is the default bitrate, not the 20 from the earlier file.
  EXPECT_EQ(values.bitrate_mbps, 50u);
}

TEST_F(ConfigReload, FileBesideLibraryIsUsedOnlyWhenConfigRootHasNone) {
  fs::path beside = root_ / "module" / "tavrel-runtime.toml";
  WriteToml(beside, "fov_degrees = 70\n");
  auto config = MakeConfig();
  EXPECT_EQ(config->GetValues().fov_degrees, 70u);
  EXPECT_EQ(config->ConfigFilePathInUse(), beside.string());

  WriteToml(Preferred(), "fov_degrees = 140\n");
  now_ns_ += Config::kRefreshIntervalNs;
  // Once a file exists in the config folder, it takes over from the one beside the module on the
  // next refresh.
  EXPECT_EQ(config->GetValues().fov_degrees, 140u);
  EXPECT_EQ(config->ConfigFilePathInUse(), Preferred().string());
}

TEST_F(ConfigReload, ForcedLoadReadsAtOnce) {
  auto config = MakeConfig();
  // 100 is the default field of view, read from no file.
  EXPECT_EQ(config->GetValues().fov_degrees, 100u);
  WriteToml(Preferred(), "fov_degrees = 65\n");
  config->LoadConfigFile();
  EXPECT_EQ(config->GetValues().fov_degrees, 65u) << "no clock advance needed";
}

TEST_F(ConfigReload, RotatingLogFileReceivesStartupLines) {
  auto config = MakeConfig();
  // Flushing puts the startup lines in the file before it is read.
  spdlog::default_logger()->flush();
  std::ifstream log(config->RuntimeLogPath());
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Tavrel Runtime starting (config from " + Preferred().string() + ")"), std::string::npos);
  EXPECT_NE(text.find("[info]   runtime_enabled=true file_logging=true quest_logcat=false"), std::string::npos);
}

TEST_F(ConfigReload, FileLoggingOffOpensNoLogFile) {
  WriteToml(Preferred(), "file_logging = false\n");
  auto config = MakeConfig();
  EXPECT_FALSE(fs::exists(config->RuntimeLogPath()));
}

TEST_F(ConfigReload, UnwritableLogFolderFallsBackToStandardError) {
  // A plain file where the state folder should be.
  std::ofstream(root_ / "state") << "in the way";
  // Stderr is captured around construction, which is where the fallback message is printed.
  testing::internal::CaptureStderr();
  auto config = MakeConfig();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Tavrel: Failed to create log file " + config->RuntimeLogPath()), std::string::npos);
  // Failing to open the log file does not change the loaded values.
  EXPECT_EQ(config->GetValues(), ConfigValues{});
}

}  // namespace
}  // namespace tavrel
