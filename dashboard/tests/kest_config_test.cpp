/*
 * Tests KestConfig against a config.json under the test root, reading the saved result back with
 * SettingsFile::read to check the exact stored text of each key. Every test starts from reset
 * folders. load() reads the file into KestSettings, values() returns them, edit() changes them
 * through a callback and announces the change, and save() writes the file. A parameterized suite
 * checks the read-back rules, one row per rule. The other tests cover which keys are written or
 * left out, unknown keys across saves and resets, a broken file being set aside, the link estimate
 * and presets, the tolerances of differsFromDefaults, and the change signal.
 */
#include "KestConfig.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "SettingsFile.h"
#include "test_environment.h"

namespace {

// Every test in this file writes and reads this one path; it lies under the folders that
// resetFolders clears.
QString configPath() { return kesttest::root() + "/config/quorvane/config.json"; }

class KestConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { kesttest::resetFolders(); }
  // Returns the file's keys mapped to their text as SettingsFile parses it, so a test sees the
  // stored form (for example "149", not the number 149.9).
  QMap<QString, QString> fileEntries() { return SettingsFile::read(configPath()).entries; }
  // Writes the given bytes, then loads them into a fresh KestConfig and returns a copy of its
  // values; the config object ends when this returns.
  KestSettings loadFrom(const QByteArray& json) {
    kesttest::writeFile(configPath(), json);
    KestConfig config(configPath());
    config.load();
    return config.values();
  }
};

// With no file present, load() keeps the defaults, and save() writes them as string values with
// keys in sorted order, two-space indent and a closing newline. Exactly these twelve keys appear,
// so any default not listed is left out of the file.
TEST_F(KestConfigTest, DefaultsOnAnEmptyFolderWriteTheReferenceFile) {
  KestConfig config(configPath());
  config.load();
  ASSERT_TRUE(config.save());
  EXPECT_EQ(QString::fromUtf8(kesttest::readFile(configPath())),
            "{\n"
            "  \"bitrate_mbps\": \"100\",\n"
            "  \"brightness\": \"1.20\",\n"
            "  \"ctrl_downstream_ms\": \"100\",\n"
            "  \"ctrl_predict_rot\": \"1\",\n"
            "  \"ctrl_profile\": \"balanced\",\n"
            "  \"ctrl_smoothing\": \"0.25\",\n"
            "  \"depth_res\": \"128\",\n"
            "  \"link_profile\": \"wireless\",\n"
            "  \"plane_m\": \"2.50\",\n"
            "  \"rate_peak\": \"1.50\",\n"
            "  \"render_scale\": \"0.75\",\n"
            "  \"stream_depth\": \"1\"\n"
            "}\n");
}

// One row per read-back rule: the file, then a check of what was loaded.
struct LoadCase {
  // Used by the name generator at the end of the suite, so it must be unique and contain only
  // letters and digits.
  const char* name;
  const char* json;
  // Runs on the values that loadFrom returns for this row's json.
  std::function<void(const KestSettings&)> check;
};

// Inherits the fixture's SetUp, so every row starts from empty folders.
class KestConfigLoad : public KestConfigTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(KestConfigLoad, ReadsBackByTheRules) { GetParam().check(loadFrom(GetParam().json)); }

// Rules shown by the rows: pace_force_mult "1" means probe90 and any other value means 45. Fovea
// "1" means medium. Only the exact lowercase "keyframe" stays keyframe. Brightness 0.25 and 4 fall
// back to 1.2, so both edges are out of range. Rate peak 0.5 falls back to 1.5. An input mode
// outside 0 to 2 becomes 0. Broken JSON, or an array at the top level, gives every default.
INSTANTIATE_TEST_SUITE_P(
    Rules, KestConfigLoad,
    ::testing::Values(
        LoadCase{"Pace2", R"({"pace_force_mult": "2"})", [](auto& v) { EXPECT_EQ(v.fpsMode, "45"); }},
        LoadCase{"Pace1", R"({"pace_force_mult": "1"})", [](auto& v) { EXPECT_EQ(v.fpsMode, "probe90"); }},
        LoadCase{"PaceOther", R"({"pace_force_mult": "7"})", [](auto& v) { EXPECT_EQ(v.fpsMode, "45"); }},
        LoadCase{"FoveaWeak", R"({"fovea": "0.75,0.85"})", [](auto& v) { EXPECT_EQ(v.fovea, "weak"); }},
        LoadCase{"FoveaMedium", R"({"fovea": "1"})", [](auto& v) { EXPECT_EQ(v.fovea, "medium"); }},
        LoadCase{"RefreshKeyframe", R"({"refresh": "keyframe"})", [](auto& v) { EXPECT_EQ(v.pictureRefresh, "keyframe"); }},
        LoadCase{"RefreshOther", R"({"refresh": "Keyframe"})", [](auto& v) { EXPECT_EQ(v.pictureRefresh, "intra"); }},
        LoadCase{"BrightnessLowEdge", R"({"brightness": "0.25"})", [](auto& v) { EXPECT_DOUBLE_EQ(v.brightness, 1.2); }},
        LoadCase{"BrightnessHighEdge", R"({"brightness": "4"})", [](auto& v) { EXPECT_DOUBLE_EQ(v.brightness, 1.2); }},
        LoadCase{"BrightnessOne", R"({"brightness": "1.00"})", [](auto& v) { EXPECT_DOUBLE_EQ(v.brightness, 1.0); }},
        LoadCase{"RatePeak3", R"({"rate_peak": "3"})", [](auto& v) { EXPECT_DOUBLE_EQ(v.ratePeak, 3); }},
        LoadCase{"RatePeakHalf", R"({"rate_peak": "0.5"})", [](auto& v) { EXPECT_DOUBLE_EQ(v.ratePeak, 1.5); }},
        LoadCase{"InputMode3", R"({"input_mode": "3"})", [](auto& v) { EXPECT_EQ(v.inputMode, 0); }},
        LoadCase{"InputModeNeg", R"({"input_mode": "-1"})", [](auto& v) { EXPECT_EQ(v.inputMode, 0); }},
        LoadCase{"InputMode2", R"({"input_mode": "2"})", [](auto& v) { EXPECT_EQ(v.inputMode, 2); }},
        LoadCase{"SmoothPresetFallback", R"({"ctrl_profile": "smooth"})",
                 [](auto& v) {
                   // The smooth profile with no ctrl keys in the file takes the preset's 70 ms and
                   // 0.15.
                   EXPECT_DOUBLE_EQ(v.ctrlDownstreamMs, 70);
                   EXPECT_DOUBLE_EQ(v.ctrlSmoothing, 0.15);
                   EXPECT_TRUE(v.ctrlPredictRot);  // not part of the fallback
                 }},
        LoadCase{"NonPositiveFallsBack", R"({"ctrl_profile": "responsive", "ctrl_downstream_ms": "0", "ctrl_smoothing": "x"})",
                 [](auto& v) {
                   // "0" is not positive and "x" cannot be parsed, so both fall back to the
                   // responsive preset's 130 ms and 0.45.
                   EXPECT_DOUBLE_EQ(v.ctrlDownstreamMs, 130);
                   EXPECT_DOUBLE_EQ(v.ctrlSmoothing, 0.45);
                 }},
        LoadCase{"NumbersAndBooleansAsJsonTypes",
                 R"({"bitrate_mbps": 150, "render_scale": 0.8, "stream_depth": false, "audio": false, "ctrl_predict_rot": true, "depth_res": 256})",
                 [](auto& v) {
                   // JSON numbers and booleans are read as well as the strings that save() writes.
                   EXPECT_DOUBLE_EQ(v.bitrateMbps, 150);
                   EXPECT_DOUBLE_EQ(v.renderScale, 0.8);
                   EXPECT_FALSE(v.streamDepth);
                   EXPECT_FALSE(v.audioEnabled);
                   EXPECT_TRUE(v.ctrlPredictRot);
                   EXPECT_EQ(v.depthRes, 256);
                 }},
        LoadCase{"UnparseableNumbersKeepValues",
                 R"({"bitrate_mbps": "fast", "plane_m": "nan", "depth_res": "12.5", "render_scale": ""})",
                 [](auto& v) {
                   // Text that cannot be parsed keeps the default: "12.5" is refused for the
                   // integer depth_res, and "nan" is refused for plane_m.
                   EXPECT_DOUBLE_EQ(v.bitrateMbps, 100);
                   EXPECT_DOUBLE_EQ(v.planeM, 2.5);
                   EXPECT_EQ(v.depthRes, 128);
                   EXPECT_DOUBLE_EQ(v.renderScale, 0.75);
                 }},
        LoadCase{"SignedDepthRes", R"({"depth_res": "+192"})", [](auto& v) { EXPECT_EQ(v.depthRes, 192); }},
        LoadCase{"Toggles", R"({"dequeue_fifo": "1", "pos_timewarp": "yes", "stream_depth": "0", "audio": "1"})",
                 [](auto& v) {
                   // Only "1" turns a toggle on; "yes" reads as off.
                   EXPECT_TRUE(v.dequeueFifo);
                   EXPECT_FALSE(v.posTimewarp);
                   EXPECT_FALSE(v.streamDepth);
                   EXPECT_TRUE(v.audioEnabled);
                 }},
        LoadCase{"BrokenFileMeansDefaults", R"({"bitrate_mbps": "150", )",
                 [](auto& v) { EXPECT_DOUBLE_EQ(v.bitrateMbps, 100); }},
        LoadCase{"ArrayMeansDefaults", R"([{"bitrate_mbps": "150"}])",
                 [](auto& v) { EXPECT_DOUBLE_EQ(v.bitrateMbps, 100); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Each edit changes several settings, then checks the stored text. Choices that match what the
// runtime does anyway are left out of the file.
TEST_F(KestConfigTest, WritesEachOwnKeyByItsRule) {
  KestConfig config(configPath());
  config.edit([](KestSettings& s) {
    s.fpsMode = "45";
    s.fovea = "weak";
    s.audioEnabled = false;
    s.brightness = 1.0;
    s.dequeueFifo = true;
    s.posTimewarp = true;
    s.inputMode = 2;
    s.bitrateMbps = 149.9;
    s.ctrlDownstreamMs = 87.6;
    s.renderScale = 0.8;
  });
  ASSERT_TRUE(config.save());
  auto e = fileEntries();
  // The choice names are written in the runtime's terms: fps mode 45 becomes "2", and weak fovea
  // becomes "0.75,0.85".
  EXPECT_EQ(e.value("pace_force_mult"), "2");
  EXPECT_EQ(e.value("fovea"), "0.75,0.85");
  EXPECT_EQ(e.value("audio"), "0");
  // A brightness of 1.0, and of 1.004 below, is not written at all.
  EXPECT_FALSE(e.contains("brightness"));
  EXPECT_EQ(e.value("dequeue_fifo"), "1");
  EXPECT_EQ(e.value("pos_timewarp"), "1");
  EXPECT_EQ(e.value("input_mode"), "2");
  // Whole-number keys are truncated, not rounded: 149.9 becomes "149" and 87.6 becomes "87".
  // Render scale keeps two decimals, "0.80".
  EXPECT_EQ(e.value("bitrate_mbps"), "149");
  EXPECT_EQ(e.value("ctrl_downstream_ms"), "87");
  EXPECT_EQ(e.value("render_scale"), "0.80");

  // Audio on and input mode 0 leave their keys out, while probe90 and medium write "1".
  config.edit([](KestSettings& s) {
    s.fpsMode = "probe90";
    s.fovea = "medium";
    s.audioEnabled = true;
    s.brightness = 1.004;
    s.inputMode = 0;
  });
  ASSERT_TRUE(config.save());
  e = fileEntries();
  EXPECT_EQ(e.value("pace_force_mult"), "1");
  EXPECT_EQ(e.value("fovea"), "1");
  EXPECT_FALSE(e.contains("audio"));
  EXPECT_FALSE(e.contains("brightness"));
  EXPECT_FALSE(e.contains("input_mode"));

  // Auto fps mode, fovea off and both toggles off remove all four keys.
  config.edit([](KestSettings& s) {
    s.fpsMode = "auto";
    s.fovea = "off";
    s.dequeueFifo = false;
    s.posTimewarp = false;
  });
  ASSERT_TRUE(config.save());
  e = fileEntries();
  for (const char* gone : {"pace_force_mult", "fovea", "dequeue_fifo", "pos_timewarp"}) {
    EXPECT_FALSE(e.contains(gone)) << gone;
  }
}

// Only the exact lowercase encoder words load; other spellings, and a missing key, load as auto.
// Auto is never written, while any other word is.
TEST_F(KestConfigTest, TheEncoderIsOneOfTheRuntimesWordsAndAutoLeavesTheKeyOut) {
  struct Case {
    const char* json;
    const char* loaded;
  };
  for (Case c : {Case{R"({"encoder": "vaapi"})", "vaapi"}, Case{R"({"encoder": "nvenc"})", "nvenc"},
                 Case{R"({"encoder": "x265"})", "x265"}, Case{R"({"encoder": "libavcodec-x265"})", "libavcodec-x265"},
                 Case{R"({"encoder": "VAAPI"})", "auto"}, Case{R"({"encoder": "hevc_nvenc"})", "auto"},
                 Case{R"({})", "auto"}}) {
    EXPECT_EQ(loadFrom(c.json).encoder, c.loaded) << c.json;
  }
  KestConfig config(configPath());
  config.edit([](KestSettings& s) { s.encoder = "nvenc"; });
  EXPECT_TRUE(config.differsFromDefaults());
  ASSERT_TRUE(config.save());
  EXPECT_EQ(fileEntries().value("encoder"), "nvenc");
  config.edit([](KestSettings& s) { s.encoder = "auto"; });
  ASSERT_TRUE(config.save());
  EXPECT_FALSE(fileEntries().contains("encoder")) << "auto is the runtime's own default";
}

// The fovea and pace text written by load-then-save is the same as the text that was read.
TEST_F(KestConfigTest, LoadSaveRoundTripKeepsFoveaText) {
  kesttest::writeFile(configPath(), R"({"fovea": "0.75,0.85", "pace_force_mult": "2"})");
  KestConfig config(configPath());
  config.load();
  ASSERT_TRUE(config.save());
  EXPECT_EQ(fileEntries().value("fovea"), "0.75,0.85");
  EXPECT_EQ(fileEntries().value("pace_force_mult"), "2");
}

// Keys that KestConfig does not know are kept in their text form across saves. resetToDefaults
// writes the file itself, with no save() here, and drops them.
TEST_F(KestConfigTest, UnknownKeysSurviveSavesButNotReset) {
  kesttest::writeFile(configPath(), R"({"kest_tool_key": "keep me", "predict_ms": 55, "nested": {"a": [1]}})");
  KestConfig config(configPath());
  config.load();
  // The bitrate is set to 100, 110, then 120, with a save after each, so the file ends at "120".
  for (int i = 0; i < 3; ++i) {
    config.edit([i](KestSettings& s) { s.bitrateMbps = 100 + 10 * i; });
    ASSERT_TRUE(config.save());
  }
  auto e = fileEntries();
  EXPECT_EQ(e.value("kest_tool_key"), "keep me");
  EXPECT_EQ(e.value("predict_ms"), "55");
  EXPECT_EQ(e.value("nested"), "{\"a\":[1]}");
  EXPECT_EQ(e.value("bitrate_mbps"), "120");

  config.resetToDefaults();
  e = fileEntries();
  EXPECT_FALSE(e.contains("kest_tool_key"));
  EXPECT_FALSE(e.contains("predict_ms"));
  EXPECT_EQ(e.value("bitrate_mbps"), "100");
  EXPECT_FALSE(config.differsFromDefaults());
}

// A file that cannot be parsed gives the defaults. Load leaves it untouched; the first save moves
// its exact bytes to one config.json.broken-* file and then writes a valid file.
TEST_F(KestConfigTest, BrokenFileIsSetAsideNotOverwritten) {
  const QByteArray broken = "{\"bitrate_mbps\": \"150\", \"my_note\": \"hand edit\",,}";
  kesttest::writeFile(configPath(), broken);
  KestConfig config(configPath());
  config.load();
  EXPECT_DOUBLE_EQ(config.values().bitrateMbps, 100);  // defaults
  // Loading alone writes nothing.
  EXPECT_EQ(kesttest::readFile(configPath()), broken);
  ASSERT_TRUE(config.save());
  const QStringList aside =
      QDir(kesttest::root() + "/config/quorvane").entryList({"config.json.broken-*"}, QDir::Files);
  ASSERT_EQ(aside.size(), 1);
  EXPECT_EQ(kesttest::readFile(kesttest::root() + "/config/quorvane/" + aside.first()), broken);
  EXPECT_EQ(SettingsFile::read(configPath()).state, SettingsFile::State::Valid);
}

// The default estimate is above the bitrate. With depth streaming off, the estimate equals the
// bitrate (150).
TEST_F(KestConfigTest, EstimateAndPresets) {
  KestConfig config(configPath());
  EXPECT_NEAR(config.estimatedLinkMbps(), 125.09, 0.01);
  config.edit([](KestSettings& s) {
    s.depthRes = 256;
    s.audioEnabled = false;
    s.bitrateMbps = 150;
  });
  EXPECT_NEAR(config.estimatedLinkMbps(), 244.37, 0.01);
  config.edit([](KestSettings& s) { s.streamDepth = false; });
  EXPECT_DOUBLE_EQ(config.estimatedLinkMbps(), 150);
  // Any profile name other than wired gets the 120 Mbps capacity.
  EXPECT_DOUBLE_EQ(KestConfig::linkCapacityMbps("wired"), 249);
  EXPECT_DOUBLE_EQ(KestConfig::linkCapacityMbps("anything"), 120);

  // applyLinkProfile sets the bitrate from the profile (wired 200, unknown 100), resets the rate
  // peak to 1.5 and saves, because the file already shows 200.
  config.edit([](KestSettings& s) { s.linkProfile = "wired"; s.ratePeak = 2.5; });
  config.applyLinkProfile();
  EXPECT_DOUBLE_EQ(config.values().bitrateMbps, 200);
  EXPECT_DOUBLE_EQ(config.values().ratePeak, 1.5);
  EXPECT_EQ(fileEntries().value("bitrate_mbps"), "200");
  config.edit([](KestSettings& s) { s.linkProfile = "satellite"; });
  config.applyLinkProfile();
  EXPECT_DOUBLE_EQ(config.values().bitrateMbps, 100);

  // The match uses tolerances: 100.4 ms and 0.259 still count as balanced's 100 and 0.25, but 101
  // does not.
  EXPECT_TRUE(config.ctrlMatchesPreset());
  config.edit([](KestSettings& s) { s.ctrlDownstreamMs = 101; });
  EXPECT_FALSE(config.ctrlMatchesPreset());
  config.edit([](KestSettings& s) { s.ctrlDownstreamMs = 100.4; s.ctrlSmoothing = 0.259; });
  EXPECT_TRUE(config.ctrlMatchesPreset());
  // applyPreset for smooth also turns rotation prediction off and saves it as "0", unlike the
  // smooth fallback on load.
  config.edit([](KestSettings& s) { s.ctrlProfile = "smooth"; });
  config.applyPreset();
  EXPECT_DOUBLE_EQ(config.values().ctrlDownstreamMs, 70);
  EXPECT_DOUBLE_EQ(config.values().ctrlSmoothing, 0.15);
  EXPECT_FALSE(config.values().ctrlPredictRot);
  EXPECT_EQ(fileEntries().value("ctrl_predict_rot"), "0");
  EXPECT_TRUE(config.ctrlMatchesPreset());
}

// The bitrate counts as equal within 0.4 of the default but not at 0.6, and 0.754 matches render
// scale 0.75. A plane distance of 2.51 and any toggle change count as different.
TEST_F(KestConfigTest, DiffersFromDefaultsUsesTolerances) {
  KestConfig config(configPath());
  EXPECT_FALSE(config.differsFromDefaults());
  config.edit([](KestSettings& s) { s.bitrateMbps = 100.4; s.renderScale = 0.754; });
  EXPECT_FALSE(config.differsFromDefaults());
  config.edit([](KestSettings& s) { s.bitrateMbps = 100.6; });
  EXPECT_TRUE(config.differsFromDefaults());
  // Assigning KestSettings{} first means only the one changed field can differ.
  config.edit([](KestSettings& s) { s = KestSettings{}; s.dequeueFifo = true; });
  EXPECT_TRUE(config.differsFromDefaults());
  config.edit([](KestSettings& s) { s = KestSettings{}; s.planeM = 2.51; });
  EXPECT_TRUE(config.differsFromDefaults());
}

// edit, applyPreset and resetToDefaults each emit changed once, so three calls give a count of 3.
TEST_F(KestConfigTest, EditAnnouncesChanges) {
  KestConfig config(configPath());
  QSignalSpy spy(&config, &KestConfig::changed);
  config.edit([](KestSettings& s) { s.depthRes = 192; });
  config.applyPreset();
  config.resetToDefaults();
  EXPECT_EQ(spy.count(), 3);
}

}  // namespace
