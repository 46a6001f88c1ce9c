// Live setters, seeding from the environment, the diagnostics file and the
// tangent log, without any conversion running.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "conversion_settings.h"
#include "environment_seeding.h"
#include "log_capture.h"
#include "tav_conv.h"

namespace qv::media {
namespace {

using testing::DiagnosticLines;
using testing::LogCapture;

// Counts the diagnostics-file lines that contain the fragment; a line holding it twice still
// counts once.
std::size_t DiagCount(const std::string& fragment) {
  std::size_t n = 0;
  for (const auto& line : DiagnosticLines()) n += line.find(fragment) != std::string::npos;
  return n;
}

// The rows run in order against the shared Settings(), so each row's expectations depend on the
// rows before it. k = 8 and k = 0.001 are rejected and zero both stored values, while 1.5, 2 and
// 7.99 are stored with their aux value. A message appears only where the stored pair changes, so a
// repeated pair writes nothing, and neither does a rejection when both values are already zero.
TEST(ConvSetFovea, RangeRulesAndMessages) {
  LogCapture log;
  struct Step {
    float k, aux;
    float stored_k, stored_aux;
    const char* message;  // logged and written to the file; null when nothing is
  } steps[] = {
      {2.0f, 1.0f, 2.0f, 1.0f, "foveated encode ON (D83 angular, k=2.000) — applied live"},
      {8.0f, 1.0f, 0.0f, 0.0f,
       "foveated encode OFF (D83 angular, k=0.000) — applied live  [REJECTED the requested value — the ends now "
       "disagree]"},
      {8.0f, 1.0f, 0.0f, 0.0f, nullptr},  // the same pair again: nothing
      {1.5f, 0.5f, 1.5f, 0.5f, "foveated encode ON (D83 angular, k=1.500) — applied live"},
      {0.0f, 0.0f, 0.0f, 0.0f, "foveated encode OFF (D83 angular, k=0.000) — applied live"},
      {0.0f, 0.0f, 0.0f, 0.0f, nullptr},
      {0.0005f, 1.0f, 0.0f, 0.0f, nullptr},  // rejected, but the stored pair does not change
      {7.99f, 3.0f, 7.99f, 3.0f, "foveated encode ON (D83 angular, k=7.990) — applied live"},
      {0.001f, 1.0f, 0.0f, 0.0f,
       "foveated encode OFF (D83 angular, k=0.000) — applied live  [REJECTED the requested value — the ends now "
       "disagree]"},
  };
  for (const auto& step : steps) {
    // Counts taken before the call let the rows without a message prove that neither the file nor
    // the log grew.
    const std::size_t file_before = DiagCount("kest-D18-live");
    const std::size_t log_before = log.Count("[ServerBuild] kest-D18-live: ");
    tav_conv_set_fovea(step.k, step.aux);
    EXPECT_EQ(Settings().k.load(), step.stored_k) << step.k;
    EXPECT_EQ(Settings().fovea_aux.load(), step.stored_aux) << step.k;
    if (!step.message) {
      EXPECT_EQ(DiagCount("kest-D18-live"), file_before) << step.k;
      EXPECT_EQ(log.Count("[ServerBuild] kest-D18-live: "), log_before) << step.k;
      continue;
    }
    const auto lines = DiagnosticLines();
    ASSERT_FALSE(lines.empty());
    // Diagnostics lines begin with a timestamp, hence the search; the captured log line must equal
    // the prefix plus the message exactly.
    EXPECT_NE(lines.back().find(std::string(" kest-D18-live ") + step.message), std::string::npos) << lines.back();
    ASSERT_FALSE(log.Lines().empty());
    EXPECT_EQ(log.Lines().back(), std::string("[ServerBuild] kest-D18-live: ") + step.message);
  }
}

// Checked against the diagnostics file only. Gains of exactly 0.25 and 4 are reset to 1 with a
// note, 0.3 and 3.5 are kept, and -1 becomes 1 without a note. The second 4 writes nothing because
// the stored gain is already 1.
TEST(ConvSetBrightness, RangeRulesAndMessages) {
  struct Step {
    float gain, stored;
    const char* line;  // diagnostics line, or null
  } steps[] = {
      {2.0f, 2.0f, "encode gain 2.00 — applied live"},
      {0.25f, 1.0f, "encode gain 1.00 — applied live  [requested value out of 0.25..4 range, reset to 1]"},
      {0.3f, 0.3f, "encode gain 0.30 — applied live"},
      {4.0f, 1.0f, "encode gain 1.00 — applied live  [requested value out of 0.25..4 range, reset to 1]"},
      {4.0f, 1.0f, nullptr},
      {3.5f, 3.5f, "encode gain 3.50 — applied live"},
      {-1.0f, 1.0f, "encode gain 1.00 — applied live"},  // a request of 0 or less is no complaint
  };
  for (const auto& step : steps) {
    const std::size_t before = DiagCount("kest-D93-brightness");
    tav_conv_set_brightness(step.gain);
    EXPECT_EQ(Settings().gain.load(), step.stored) << step.gain;
    if (!step.line) {
      EXPECT_EQ(DiagCount("kest-D93-brightness"), before);
      continue;
    }
    const auto lines = DiagnosticLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(std::string(" kest-D93-brightness ") + step.line), std::string::npos)
        << lines.back();
  }
}

// The eight arguments fill tan_h[0..3] and then tan_v[0..3]. The half-field angles are the
// arctangents of the left-eye tangents, so 1.1 gives 47.7°. The difference line gives ΔT =
// tan_v[0] − tan_v[2] = 0.9 − 0.95 and ΔB = tan_v[1] − tan_v[3] = 0.
TEST(ConvSetFoveaAxes, StoresInOrderAndLogsTheFirstCallOnly) {
  LogCapture log;
  tav_conv_set_fovea_axes(1.1f, 1.2f, 1.3f, 1.4f, 0.9f, 1.0f, 0.95f, 1.0f);
  const float h[4] = {1.1f, 1.2f, 1.3f, 1.4f}, v[4] = {0.9f, 1.0f, 0.95f, 1.0f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Settings().tan_h[i].load(), h[i]);
    EXPECT_EQ(Settings().tan_v[i].load(), v[i]);
  }
  ASSERT_EQ(log.Count("kest-D83-tandiag"), 1u);
  const auto lines = log.Lines();
  EXPECT_NE(lines[0].find("encode tangents H_L=(1.1000,1.2000) H_R=(1.3000,1.4000) V_L=(0.9000,1.0000) "
                          "V_R=(0.9500,1.0000) → half-fov H_L=(47.7°,50.2°) V_L=(42.0°,45.0°)"),
            std::string::npos)
      << lines[0];
  ASSERT_EQ(log.Count("[ServerBuild] kest-D83d: vertical tangents DIFFER between eyes (ΔT=-0.05000 ΔB=0.00000)"), 1u);
  tav_conv_set_fovea_axes(1, 1, 1, 1, 1, 1, 2, 2);
  // The fragment matches both lines of the first call, so a count of 2 shows that the second call
  // logged nothing while still storing tan_v[3] = 2.
  EXPECT_EQ(log.Count("kest-D83"), 2u);  // later calls only store
  EXPECT_EQ(Settings().tan_v[3].load(), 2.0f);
}

// wall starts at -1, so the check proves it was written; null outputs are skipped, even all three
// at once.
TEST(ConvLastTimings, AcceptsNullPointers) {
  double wall = -1;
  tav_conv_last_timings(&wall, nullptr, nullptr);
  EXPECT_GE(wall, 0.0);
  tav_conv_last_timings(nullptr, nullptr, nullptr);
}

// Sets the variable, or removes it when value is null, for the object's lifetime. The destructor
// always unsets it rather than restoring an earlier value, and name must outlive the object.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvVar() { unsetenv(name_); }

 private:
  const char* name_;
};

// The stored value is the reciprocal of the variable: 2 gives 0.5 and 2.2 gives 1/2.2. Zero or
// negative values store 0, and an unset or unparsable variable falls back to 1/0.9.
TEST(ConvSeeding, GammaFromEnvironment) {
  struct Case {
    const char* value;
    float gamma_inv;
  } cases[] = {{nullptr, 1.0f / 0.9f}, {"0", 0.0f}, {"-1", 0.0f}, {"2", 0.5f}, {"2.2", 1.0f / 2.2f}, {"abc", 1.0f / 0.9f}};
  for (const auto& c : cases) {
    EnvVar env("KEST_CONV_GAMMA", c.value);
    ConversionSettings s;
    SeedGammaFromEnvironment(s);
    EXPECT_FLOAT_EQ(s.gamma_inv.load(), c.gamma_inv) << (c.value ? c.value : "unset");
  }
}

// 1, 2.5 and 7.9 are stored with aux 1, while unset, 0, 8, -1 and text all leave both values at 0.
TEST(ConvSeeding, FoveaFromEnvironment) {
  struct Case {
    const char* value;
    float k, aux;
  } cases[] = {{nullptr, 0, 0}, {"1", 1, 1}, {"8", 0, 0}, {"-1", 0, 0}, {"abc", 0, 0}, {"2.5", 2.5f, 1},
               {"0", 0, 0},     {"7.9", 7.9f, 1}};
  for (const auto& c : cases) {
    EnvVar env("KEST_FOVEA", c.value);
    ConversionSettings s;
    SeedFoveaFromEnvironment(s);
    EXPECT_FLOAT_EQ(s.k.load(), c.k) << (c.value ? c.value : "unset");
    EXPECT_FLOAT_EQ(s.fovea_aux.load(), c.aux) << (c.value ? c.value : "unset");
  }
}

// 2 and 0.5 are kept, while 4, 0.25 and text fall back to 1. The seeded line quotes the variable's
// raw text, or says unset when it is missing.
TEST(ConvSeeding, BrightnessFromEnvironment) {
  struct Case {
    const char* value;
    float gain;
    const char* line;
  } cases[] = {{nullptr, 1, "encode gain seeded 1.00 (env unset)"},
               {"2", 2, "encode gain seeded 2.00 (env 2)"},
               {"4", 1, "encode gain seeded 1.00 (env 4)"},
               {"0.25", 1, "encode gain seeded 1.00 (env 0.25)"},
               {"0.5", 0.5f, "encode gain seeded 0.50 (env 0.5)"},
               {"x", 1, "encode gain seeded 1.00 (env x)"}};
  for (const auto& c : cases) {
    EnvVar env("KEST_BRIGHTNESS", c.value);
    ConversionSettings s;
    SeedGainFromEnvironment(s);
    EXPECT_FLOAT_EQ(s.gain.load(), c.gain);
    const auto lines = DiagnosticLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(std::string(" kest-D93-brightness ") + c.line), std::string::npos) << lines.back();
  }
}

// Values assigned before seeding count as already written, so even k = 0 stays although KEST_FOVEA
// asks for 1.
TEST(ConvSeeding, ValuesASetterWroteAreNeverReplaced) {
  EnvVar fovea("KEST_FOVEA", "1");
  EnvVar gain("KEST_BRIGHTNESS", "2");
  EnvVar gamma("KEST_CONV_GAMMA", "0.5");
  ConversionSettings s;
  s.k = 0.0f;
  s.fovea_aux = 0.0f;
  s.gain = 0.3f;
  s.gamma_inv = 1.0f;
  SeedGammaFromEnvironment(s);
  SeedFoveaFromEnvironment(s);
  SeedGainFromEnvironment(s);
  EXPECT_EQ(s.k.load(), 0.0f);
  EXPECT_EQ(s.gain.load(), 0.3f);
  EXPECT_EQ(s.gamma_inv.load(), 1.0f);
}

// With KEST_CONV_GAMMA unset, the log reports the default γ = 0.90. The fovea log line prints k
// with two decimals, and only the diagnostics line adds the note about the client's inverse warp.
TEST(ConvSeeding, LogsWhatItSeeded) {
  LogCapture log;
  EnvVar fovea("KEST_FOVEA", "1");
  EnvVar gamma("KEST_CONV_GAMMA", nullptr);
  ConversionSettings s;
  SeedGammaFromEnvironment(s);
  SeedFoveaFromEnvironment(s);
  EXPECT_EQ(log.Count("[ServerBuild] kest-color: UE conv rgb(linear-store)->nv12 gamma-encode=ON (γ=0.90) then BT.709 "
                      "limited 16..235 matrix=709 (single compression; KEST_CONV_GAMMA=0 disables)"),
            1u);
  EXPECT_EQ(log.Count("[ServerBuild] kest-D15-fovea: foveated encode ON (D83 angular, k=1.00, axis-centred)"), 1u);
  const auto lines = DiagnosticLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find(" kest-D15-fovea foveated encode ON (D83 angular, k=1.00, axis-centred; client applies "
                              "the inverse warp)"),
            std::string::npos);
}

// Each line is a positive decimal timestamp, a space, the tag, a space and the formatted message.
// The 2000-character message is cut to 511 characters, and the offset 11 is the length of "
// kest-long ".
TEST(KestConvDiag, AppendsOneTimestampedLinePerCall) {
  const std::size_t before = DiagnosticLines().size();
  EXPECT_EQ(kest_conv_diag("kest-test", "value %d and %s", 42, "text"), 0);
  std::string long_text(2000, 'x');
  EXPECT_EQ(kest_conv_diag("kest-long", "%s", long_text.c_str()), 0);
  const auto lines = DiagnosticLines();
  ASSERT_EQ(lines.size(), before + 2);
  const std::string& line = lines[before];
  const auto space = line.find(' ');
  ASSERT_NE(space, std::string::npos);
  EXPECT_GT(std::stoll(line.substr(0, space)), 0);
  EXPECT_EQ(line.substr(space), " kest-test value 42 and text");
  // The message is cut at 511 characters.
  EXPECT_EQ(lines[before + 1].substr(lines[before + 1].find(" kest-long ") + 11), std::string(511, 'x'));
}

// With HOME and XDG_STATE_HOME removed, the call still returns 0 but appends nothing. The lines
// are counted straight from the path taken before the variables were removed.
TEST(KestConvDiag, WritesNothingWithoutAHome) {
  const std::string path = testing::DiagnosticsPath();
  const std::size_t before = DiagnosticLines().size();
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  const std::string state = std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "";
  unsetenv("HOME");
  unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(kest_conv_diag("kest-test", "nowhere"), 0);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_STATE_HOME", state.c_str(), 1);
  std::ifstream in(path);
  std::size_t after = 0;
  for (std::string line; std::getline(in, line);) ++after;
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace qv::media
