/*
 * Table-driven tests for DashboardPaths. Each PathCase gives a layout and an environment of home,
 * XDG config and XDG state folders, along with the expected settings, logs, status and active
 * runtime paths. An empty expected string means no path for that file. A final test checks that
 * the no-argument overloads follow the test program's own XDG variables.
 */
#include "DashboardPaths.h"

#include <gtest/gtest.h>

namespace {

using Layout = DashboardPaths::Layout;
using Env = DashboardPaths::Environment;

struct PathCase {
  const char* name;
  Layout layout;
  Env env;
  // Empty strings stand for "no path" for that layout and environment.
  QString settings, logs, status, activeRuntime;
};

class DashboardPathsTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(DashboardPathsTest, MapsEveryFile) {
  const PathCase& c = GetParam();
  EXPECT_EQ(DashboardPaths::settingsFile(c.layout, c.env), c.settings);
  EXPECT_EQ(DashboardPaths::logsDir(c.layout, c.env), c.logs);
  EXPECT_EQ(DashboardPaths::statusFile(c.layout, c.env), c.status);
  EXPECT_EQ(DashboardPaths::activeRuntimeFile(c.layout, c.env), c.activeRuntime);
  // The statistics file lies beside the status file, or nowhere with it.
  const QString stats = DashboardPaths::streamStatsFile(c.layout, c.env);
  // The statistics path is the status path with its file name swapped, so it exists exactly when
  // the status path does.
  EXPECT_EQ(stats, c.status.isEmpty() ? QString() : QString(c.status).replace("runtime_status.json", "stream_stats.json"));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, DashboardPathsTest,
    ::testing::Values(
        PathCase{"LinuxDefaults", Layout::Linux, {"/home/u", "", ""},
                 "/home/u/.config/quorvane/config.json", "/home/u/.local/state/quorvane/logs",
                 "/home/u/.local/state/tavrel/runtime_status.json",
                 "/home/u/.config/openxr/1/active_runtime.json"},
        PathCase{"LinuxXdg", Layout::Linux, {"/home/u", "/cfg/", "/st"},
                 "/cfg/quorvane/config.json", "/st/quorvane/logs", "/st/tavrel/runtime_status.json",
                 "/cfg/openxr/1/active_runtime.json"},
        // XDG ignores relative values.
        PathCase{"LinuxRelativeXdgIgnored", Layout::Linux, {"/home/u", "rel", "rel"},
                 "/home/u/.config/quorvane/config.json", "/home/u/.local/state/quorvane/logs",
                 "/home/u/.local/state/tavrel/runtime_status.json",
                 "/home/u/.config/openxr/1/active_runtime.json"},
        PathCase{"LinuxNoHomeButXdg", Layout::Linux, {"", "/cfg", "/st"},
                 "/cfg/quorvane/config.json", "/st/quorvane/logs", "/st/tavrel/runtime_status.json",
                 "/cfg/openxr/1/active_runtime.json"},
        PathCase{"LinuxNothing", Layout::Linux, {"", "", ""}, "", "", "", ""},
        PathCase{"MacOS", Layout::MacOS, {"/Users/u", "/cfg", "/st"},
                 "/Users/u/Library/Application Support/Quorvane/config.json", "/Users/u/Library/Logs/Quorvane",
                 "/Users/u/Library/Application Support/Tavrel/runtime_status.json", ""},
        PathCase{"MacOSNoHome", Layout::MacOS, {"", "/cfg", "/st"}, "", "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DashboardPathsCurrent, FollowsTheEnvironment) {
  // The test program points XDG_CONFIG_HOME / XDG_STATE_HOME at its own folder.
  const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  const QString state = qEnvironmentVariable("XDG_STATE_HOME");
  // The machine running the tests is expected to use the Linux layout.
  EXPECT_EQ(DashboardPaths::currentLayout(), Layout::Linux);
  EXPECT_EQ(DashboardPaths::settingsFile(), config + "/quorvane/config.json");
  EXPECT_EQ(DashboardPaths::statusFile(), state + "/tavrel/runtime_status.json");
  EXPECT_EQ(DashboardPaths::streamStatsFile(), state + "/tavrel/stream_stats.json");
  EXPECT_EQ(DashboardPaths::logsDir(), state + "/quorvane/logs");
  EXPECT_EQ(DashboardPaths::activeRuntimeFile(), config + "/openxr/1/active_runtime.json");
}

}  // namespace
