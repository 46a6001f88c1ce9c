/*
 * Tests the tunable table returned by All() and the environment helpers beside it. Each row must
 * be filled in as its kind requires, defaults must pass Accepts, and variable names and config
 * keys must be unique. Lookup by name and by key must agree, and exact counts pin the table's
 * shape. A list of text cases drives Accepts for each kind, and the last test walks one variable
 * through unset, set and empty.
 */
#include "quorvane/tunables.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

namespace qv::tunables {
namespace {

TEST(TunableTable, EveryRowIsComplete) {
  for (const Tunable& t : All()) {
    SCOPED_TRACE(t.variable);
    ASSERT_NE(t.variable, nullptr);
    EXPECT_FALSE(std::string(t.variable).empty());
    ASSERT_NE(t.reader, nullptr);
    EXPECT_FALSE(std::string(t.reader).empty());
    ASSERT_NE(t.parse_rule, nullptr);
    EXPECT_FALSE(std::string(t.parse_rule).empty());
    // Choice lists are required only for switches and choices, and a low-to-high range only for
    // integers and numbers.
    if (t.kind == Kind::kSwitch || t.kind == Kind::kChoice) {
      EXPECT_NE(t.choices, nullptr);
    }
    if (t.kind == Kind::kInteger || t.kind == Kind::kNumber) {
      EXPECT_LE(t.range.low, t.range.high);
    }
    if (t.copied_at_load || t.live) {
      EXPECT_NE(t.config_key, nullptr);
    }
  }
}

// Defaults go through the same Accepts check as user text, so a default outside its own range
// fails here.
TEST(TunableTable, DefaultsPassTheirOwnRangeCheck) {
  int with_fallback = 0;
  for (const Tunable& t : All()) {
    SCOPED_TRACE(t.variable);
    if (t.fallback != nullptr) {
      ++with_fallback;
      EXPECT_TRUE(Accepts(t, t.fallback)) << t.fallback;
    }
    if (t.production_default != nullptr) {
      EXPECT_TRUE(Accepts(t, t.production_default)) << t.production_default;
    }
  }
  // Fails if 50 or fewer rows carry a fallback.
  EXPECT_GT(with_fallback, 50);
}

TEST(TunableTable, NoVariableOrKeyTwice) {
  std::set<std::string> variables, keys;
  for (const Tunable& t : All()) {
    EXPECT_TRUE(variables.insert(t.variable).second) << t.variable;
    // Rows without a config key are skipped, so only keys that are present must be unique.
    if (t.config_key != nullptr) {
      EXPECT_TRUE(keys.insert(t.config_key).second) << t.config_key;
    }
  }
}

TEST(TunableTable, LookupByVariableAndKey) {
  const Tunable* brightness = Find("KEST_BRIGHTNESS");
  ASSERT_NE(brightness, nullptr);
  EXPECT_EQ(FindByKey("brightness"), brightness);
  EXPECT_TRUE(brightness->copied_at_load);
  EXPECT_TRUE(brightness->live);
  EXPECT_STREQ(brightness->fallback, "1.0");
  EXPECT_EQ(Find("KEST_NOT_A_SETTING"), nullptr);
  EXPECT_EQ(FindByKey("not_a_key"), nullptr);
  // FindByKey matches config keys only, so a variable name is not found as a key.
  EXPECT_EQ(FindByKey("KEST_BRIGHTNESS"), nullptr);
}

TEST(TunableTable, TheLoadTimeCopyAndTheProductionDefaults) {
  int copied = 0, defaults = 0, live = 0;
  for (const Tunable& t : All()) {
    copied += t.copied_at_load;
    defaults += t.production_default != nullptr;
    live += t.live;
  }
  // Adding or removing a copied, defaulted or live row changes these exact counts, and they must
  // be updated with the table.
  EXPECT_EQ(copied, 31);
  EXPECT_EQ(defaults, 17);
  EXPECT_EQ(live, 6);
  EXPECT_STREQ(Find("KEST_RENDER_SCALE")->production_default, "0.7");
  EXPECT_STREQ(Find("KEST_RENDER_SCALE")->fallback, "1.0");
  // The first row of All() is checked, so the order of rows matters here.
  EXPECT_STREQ(All().front().config_key, "bitrate_mbps");
}

TEST(TunableTable, RangeChecksPerKind) {
  struct Case {
    const char* variable;
    const char* text;
    bool accepted;
  };
  const Case cases[] = {
      // integers: whole text, inclusive range
      {"KEST_PANEL_HZ", "30", true},
      {"KEST_PANEL_HZ", "240", true},
      {"KEST_PANEL_HZ", "29", false},
      {"KEST_PANEL_HZ", "241", false},
      {"KEST_PANEL_HZ", "90hz", false},
      {"KEST_PANEL_HZ", "", false},
      {"KEST_ASSOC_LAG", "7", true},
      {"KEST_ASSOC_LAG", "-1", false},
      // numbers: open and closed ends, non-finite text
      {"KEST_BRIGHTNESS", "0.25", false},
      {"KEST_BRIGHTNESS", "0.26", true},
      {"KEST_BRIGHTNESS", "4", false},
      {"KEST_BRIGHTNESS", "3.99", true},
      {"KEST_BRIGHTNESS", "nan", false},
      {"KEST_PACE_FRACTION", "0", true},
      {"KEST_PACE_FRACTION", "1", true},
      {"KEST_PACE_FRACTION", " 0.5", false},
      {"KEST_RATE_PEAK", "0", false},
      {"KEST_RATE_PEAK", "1e3", true},
      {"KEST_FOVEA", "7.99", true},
      {"KEST_FOVEA", "8", false},
      // switches and choices: exactly one of the listed texts
      {"KEST_STREAM_DEPTH", "1", true},
      {"KEST_STREAM_DEPTH", "yes", false},
      {"KEST_JITTER_SEQ", "pair", true},
      {"KEST_JITTER_SEQ", "Pair", false},
      {"KEST_CTRL_PROFILE", "responsive", true},
      // text: anything
      {"KEST_LISTEN_ADDRESS", "", true},
      {"KEST_LISTEN_ADDRESS", "not an address", true},
  };
  // The trace names the variable and the quoted text, so a failing case can be told apart from the
  // others.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=\"" + c.text + "\"");
    const Tunable* t = Find(c.variable);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Accepts(*t, c.text), c.accepted);
  }
}

// The variable is cleared first, so an inherited value cannot change the results.
TEST(TunableEnvironment, ReadsAndFillsOnlyUnsetVariables) {
  ::unsetenv("KEST_HAND_CALIB");
  EXPECT_EQ(Text("KEST_HAND_CALIB"), nullptr);
  EXPECT_EQ(Copy("KEST_HAND_CALIB"), std::nullopt);
  EXPECT_TRUE(SetIfUnset("KEST_HAND_CALIB", "first"));
  // Once the variable exists, SetIfUnset returns false and keeps "first".
  EXPECT_FALSE(SetIfUnset("KEST_HAND_CALIB", "second"));
  EXPECT_STREQ(Text("KEST_HAND_CALIB"), "first");
  EXPECT_EQ(Copy("KEST_HAND_CALIB"), "first");
  ::setenv("KEST_HAND_CALIB", "", 1);
  // Set but empty is not the same as unset: Copy gives an empty string, not nullopt.
  EXPECT_EQ(Copy("KEST_HAND_CALIB"), "");
  ::unsetenv("KEST_HAND_CALIB");
}

}  // namespace
}  // namespace qv::tunables
