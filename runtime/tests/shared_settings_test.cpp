/*
 * Checks how config.json settings reach the process environment. ParseFlatJsonObject turns the
 * file text into key/value pairs, KestLoadConfigFile copies each known key into its KEST_ variable
 * unless that variable is already set, and KestApplyProductionDefaults then fills only what is
 * still unset. The fixture clears the shared-setting variables and several others before and after
 * every test, so no value leaks between tests. The tests also check the lines the loader writes to
 * the diagnostic log and to stderr.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "config/diag_log.h"
#include "config/shared_settings.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

// An unset variable yields the fallback; with "" as fallback, an unset variable never matches a
// non-empty expected value.
std::string EnvOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

class SharedSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    // The second loop clears variables the production defaults fill, two of which the
    // malformed-file test reads back.
    for (const auto& key : SharedSettingKeys()) ::unsetenv(key.variable);
    for (const char* v : {"KEST_ENABLE_DEPTH_EXT", "KEST_POSE_INTERP", "KEST_ASSOC_POSE", "KEST_FPS",
                          "KEST_PACE_FRACTION"}) {
      ::unsetenv(v);
    }
  }
  // Clearing again afterwards keeps values set by the loader or the defaults out of later tests in
  // the same process.
  void TearDown() override { SetUp(); }

  void WriteConfigJson(const std::string& text) {
    fs::path path = SharedSettingsPath();
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // loader reads it; binary mode keeps the \r\n of the whitespace case unchanged.
    std::ofstream(path, std::ios::binary) << text;
  }
};

// Expected behaviour: a quoted value stops at the first comma, entries without a key or value are
// skipped, a duplicate key keeps its last value, and a nested object stays as raw text.
TEST(FlatJsonObject, Table) {
  struct Case {
    const char* text;
    bool valid;
    std::vector<std::pair<std::string, std::string>> expected;
  };
  const Case cases[] = {
      {"{\"bitrate_mbps\": 80, \"audio\": true}", true, {{"bitrate_mbps", "80"}, {"audio", "true"}}},
      {"", false, {}},
      {"{\"a\": 1", false, {}},
      {"} {", false, {}},
      {"{}", true, {}},
      {"{\"ctrl_profile\": \"fast, smooth\"}", true, {{"ctrl_profile", "fast"}}},
      {"{\"k\": \"v\",,, \"novalue\":, \"\": 3, noColon}", true, {{"k", "v"}}},
      {"{\"a\": 1, \"a\": 2}", true, {{"a", "2"}}},
      {"{\"outer\": {\"inner\": 1}}", true, {{"outer", "{\"inner\": 1}"}}},
      {"\n{\r\n\t\"gop\" : \"24\"\r\n}\n", true, {{"gop", "24"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = ParseFlatJsonObject(c.text);
    ASSERT_EQ(parsed.has_value(), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(parsed->size(), c.expected.size());
    // Looking a key up with count first turns an absent key into a readable "<missing>" failure,
    // where at() would throw.
    for (const auto& [key, value] : c.expected) EXPECT_EQ(parsed->count(key) ? parsed->at(key) : "<missing>", value);
  }
}

// The preset 40 beats the file's 80, gop is applied and unknown_key is ignored. The log line
// counts one applied key and one overridden key and lists only KEST_GOP=30.
TEST_F(SharedSettings, FileValuesYieldToTheEnvironment) {
  ::setenv("KEST_BITRATE_MBPS", "40", 1);
  WriteConfigJson("{\"bitrate_mbps\": 80, \"gop\": 30, \"unknown_key\": 5}");
  KestLoadConfigFile();
  EXPECT_EQ(EnvOr("KEST_BITRATE_MBPS", ""), "40");
  EXPECT_EQ(EnvOr("KEST_GOP", ""), "30");

  std::ifstream log(kest::DiagLogPath());
  std::string line, last;
  while (std::getline(log, line)) {
    // Only the last matching line is checked, because the log may hold lines from earlier tests.
    if (line.find("kest-D18-config") != std::string::npos) last = line;
  }
  EXPECT_NE(last.find("kest-D18-config " + SharedSettingsPath() + "  applied=1 env-overridden=1  [KEST_GOP=30]"),
            std::string::npos)
      << last;
}

// The whole file is rejected, so the defaults fill all 17 variables, including KEST_BITRATE_MBPS
// with 100.
TEST_F(SharedSettings, MalformedFileAppliesNothingButDefaultsStillFill) {
  WriteConfigJson("{\"bitrate_mbps\": 80");
  testing::internal::CaptureStderr();
  KestLoadConfigFile();
  int filled = KestApplyProductionDefaults();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[ServerBuild] kest-D18-config: " + SharedSettingsPath() + " is not a flat json object — ignored"),
            std::string::npos);
  EXPECT_EQ(filled, 17);
  EXPECT_NE(err.find("kest-D18c-proddefaults: 17 production defaults filled"), std::string::npos);
  EXPECT_EQ(EnvOr("KEST_BITRATE_MBPS", ""), "100");
  EXPECT_EQ(EnvOr("KEST_RENDER_SCALE", ""), "0.7");
  EXPECT_EQ(EnvOr("KEST_ENABLE_DEPTH_EXT", ""), "1");
  EXPECT_EQ(EnvOr("KEST_ASSOC_POSE", ""), "display");
}

// The count is 16, one below 17, because the defaults skip the one file variable they also cover,
// KEST_RENDER_SCALE.
TEST_F(SharedSettings, FileBeatsDefaultsAndDefaultsSkipSetVariables) {
  WriteConfigJson("{\"render_scale\": 0.9, \"link_profile\": \"wifi6\"}");
  KestLoadConfigFile();
  int filled = KestApplyProductionDefaults();
  EXPECT_EQ(filled, 16);
  EXPECT_EQ(EnvOr("KEST_RENDER_SCALE", ""), "0.9");
  EXPECT_EQ(EnvOr("KEST_LINK_PROFILE", ""), "wifi6");
}

TEST_F(SharedSettings, ListenAddressIsCopiedForTheStreamingServer) {
  WriteConfigJson("{\"listen_address\": \"192.168.1.5\"}");
  KestLoadConfigFile();
  EXPECT_EQ(EnvOr("KEST_LISTEN_ADDRESS", ""), "192.168.1.5");
}

// Without a file the loader writes no log file at all and sets no variable.
TEST_F(SharedSettings, MissingFileWritesNoDiagnosticLine) {
  fs::remove(SharedSettingsPath());
  fs::remove(kest::DiagLogPath());
  KestLoadConfigFile();
  EXPECT_FALSE(fs::exists(kest::DiagLogPath()));
  EXPECT_EQ(std::getenv("KEST_BITRATE_MBPS"), nullptr);
}

}  // namespace
}  // namespace tavrel
