// The frame loop's readers agree with the settings table: they read only
// variables the table lists, and an unset variable gives the same settings
// as one set to the table's fallback text.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "frame/pacing_settings.h"
#include "frame/submission_settings.h"
#include "quorvane/tunables.h"

namespace tavrel {
namespace {

// Answers every variable as unset, or with the table's fallback text, and
// notes which variables were asked for.
class TableLookups {
 public:
  EnvLookup Unset() {
    return [this](const char* name) -> std::optional<std::string> {
      asked_.insert(name);
      return std::nullopt;
    };
  }
  EnvLookup Fallbacks() {
    return [this](const char* name) -> std::optional<std::string> {
      asked_.insert(name);
      const qv::tunables::Tunable* row = qv::tunables::Find(name);
      if (row == nullptr || row->fallback == nullptr) return std::nullopt;
      return std::string(row->fallback);
    };
  }
  const std::set<std::string>& Asked() const { return asked_; }

 private:
  std::set<std::string> asked_;
};

void ExpectEveryVariableInTheTable(const std::set<std::string>& asked) {
  for (const std::string& name : asked) EXPECT_NE(qv::tunables::Find(name), nullptr) << name;
}

TEST(FrameSettingsDefaults, PacingFallsBackToTheTable) {
  TableLookups lookups;
  PacingSettings unset = ParsePacingSettings(lookups.Unset());
  PacingSettings fallbacks = ParsePacingSettings(lookups.Fallbacks());
  EXPECT_TRUE(unset == fallbacks);
  EXPECT_EQ(unset.panel_hz, 90);
  ASSERT_EQ(lookups.Asked(), (std::set<std::string>{"KEST_ADAPTIVE_PACE", "KEST_PACE_QUANTIZE", "KEST_ENCODER_PACE",
                                                    "KEST_PANEL_HZ", "KEST_PACE_FORCE_MULT", "KEST_MAX_INFLIGHT"}));
  ExpectEveryVariableInTheTable(lookups.Asked());
}

TEST(FrameSettingsDefaults, SubmissionFallsBackToTheTable) {
  TableLookups lookups;
  SubmissionSettings unset = ParseSubmissionSettings(lookups.Unset());
  SubmissionSettings fallbacks = ParseSubmissionSettings(lookups.Fallbacks());
  EXPECT_TRUE(unset == fallbacks);
  EXPECT_TRUE(unset.fov_gate_submitted);
  EXPECT_FALSE(unset.stream_depth);
  ASSERT_FALSE(lookups.Asked().empty());
  EXPECT_TRUE(lookups.Asked().count("KEST_ASSOC_POSE"));
  ExpectEveryVariableInTheTable(lookups.Asked());
}

}  // namespace
}  // namespace tavrel
