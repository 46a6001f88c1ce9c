/*
 * Checks the config reader with a table of inputs. Each row is parsed by ParseConfigToml, starting
 * from a default ConfigValues. The result is compared field by field with defaults edited by the
 * row's expect function, so a row that edits nothing asserts the input was ignored. Two further
 * tests show that parsing keeps what an explicit base carries, and pin the Trim, ParseBool and
 * ParseString helpers directly.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "config/toml_reader.h"

namespace tavrel {
namespace {

// One table row. name labels the instantiated test, and text is the whole file content handed to
// the reader.
struct TomlCase {
  const char* name;
  const char* text;
  std::function<void(ConfigValues&)> expect;  // applied to the defaults
};

// Lets gtest print a failing row by its name rather than as the raw bytes of the struct.
void PrintTo(const TomlCase& c, std::ostream* os) { *os << c.name; }

class TomlReaderTable : public ::testing::TestWithParam<TomlCase> {};

TEST_P(TomlReaderTable, ParsesOnTopOfDefaults) {
  const TomlCase& c = GetParam();
  std::istringstream input(c.text);
  ConfigValues expected;
  // Both sides start from a default ConfigValues, so a row states only the fields it expects to
  // change, and a rejected value must leave the default in place.
  c.expect(expected);
  ConfigValues parsed = ParseConfigToml(input, ConfigValues{});
  EXPECT_EQ(parsed.runtime_enabled, expected.runtime_enabled);
  EXPECT_EQ(parsed.bitrate_mbps, expected.bitrate_mbps);
  EXPECT_EQ(parsed.fov_degrees, expected.fov_degrees);
  // resolution_scale is a float, so it is compared with a small ULP tolerance rather than exactly.
  EXPECT_FLOAT_EQ(parsed.resolution_scale, expected.resolution_scale);
  EXPECT_EQ(parsed.keyframe_interval_sec, expected.keyframe_interval_sec);
  EXPECT_EQ(parsed.encoder_preset, expected.encoder_preset);
  EXPECT_EQ(parsed.transport, expected.transport);
  EXPECT_EQ(parsed.file_logging, expected.file_logging);
  EXPECT_EQ(parsed.quest_logcat, expected.quest_logcat);
}

// Rows with an empty expect pin rejections: fov 59, bitrate 0, negative or overflowing, scale
// 1.01, keyframe 11, an unknown preset or transport, a capitalised or single-quoted preset, and a
// quoted value followed by a comment. The bounds 150, 0.25 and 10 are accepted, so those ranges
// are inclusive. A number may carry a trailing comment (80 # Mbps), but strings and bools may not.
// For runtime_enabled, YES gives true while on, a quoted true and true followed by a comment are
// set to false explicitly.
const TomlCase kCases[] = {
    {"empty", "", [](ConfigValues&) {}},
    {"only_comments", "# nothing\n   # indented\n", [](ConfigValues&) {}},
    {"fov_below_range", "fov_degrees = 59\n", [](ConfigValues&) {}},
    {"fov_upper_bound", "fov_degrees = 150\n", [](ConfigValues& v) { v.fov_degrees = 150; }},
    {"bitrate_zero", "bitrate_mbps = 0\n", [](ConfigValues&) {}},
    {"bitrate_with_trailing_text", "bitrate_mbps = 80 # Mbps\n", [](ConfigValues& v) { v.bitrate_mbps = 80; }},
    {"bitrate_negative", "bitrate_mbps = -5\n", [](ConfigValues&) {}},
    {"bitrate_overflow", "bitrate_mbps = 99999999999999999999999\n", [](ConfigValues&) {}},
    {"bitrate_not_a_number", "bitrate_mbps = fast\nfov_degrees = 90\n", [](ConfigValues& v) { v.fov_degrees = 90; }},
    {"res_scale_above", "resolution_scale = 1.01\n", [](ConfigValues&) {}},
    {"res_scale_lower_bound", "resolution_scale = 0.25\n", [](ConfigValues& v) { v.resolution_scale = 0.25f; }},
    {"keyframe_upper_bound", "keyframe_interval_sec = 10\n", [](ConfigValues& v) { v.keyframe_interval_sec = 10; }},
    {"keyframe_above", "keyframe_interval_sec = 11\n", [](ConfigValues&) {}},
    {"preset_plain", "encoder_preset = speed\n", [](ConfigValues& v) { v.encoder_preset = "speed"; }},
    {"preset_quoted", "encoder_preset = \"speed\"\n", [](ConfigValues& v) { v.encoder_preset = "speed"; }},
    {"preset_capital", "encoder_preset = Speed\n", [](ConfigValues&) {}},
    {"preset_single_quotes", "encoder_preset = 'speed'\n", [](ConfigValues&) {}},
    {"preset_with_comment", "encoder_preset = \"speed\" # fast\n", [](ConfigValues&) {}},
    {"transport_usb", "transport = usb_adb\n", [](ConfigValues& v) { v.transport = "usb_adb"; }},
    {"transport_unknown", "transport = bluetooth\n", [](ConfigValues&) {}},
    {"enabled_yes_upper", "runtime_enabled = YES\n", [](ConfigValues& v) { v.runtime_enabled = true; }},
    {"enabled_on", "runtime_enabled = on\n", [](ConfigValues& v) { v.runtime_enabled = false; }},
    {"enabled_false", "runtime_enabled = false\n", [](ConfigValues& v) { v.runtime_enabled = false; }},
    {"enabled_true_with_comment", "runtime_enabled = true # keep\n", [](ConfigValues& v) { v.runtime_enabled = false; }},
    {"enabled_quoted_true", "runtime_enabled = \"true\"\n", [](ConfigValues& v) { v.runtime_enabled = false; }},
    {"logcat_one", "quest_logcat = 1\n", [](ConfigValues& v) { v.quest_logcat = true; }},
    {"file_logging_off", "file_logging = 0\n", [](ConfigValues& v) { v.file_logging = false; }},
    {"section_header_skipped", "[runtime]\nfov_degrees = 120\n[other]\nbitrate_mbps = 70\n",
     [](ConfigValues& v) {
       // Section headers are skipped rather than scoping keys, so bitrate_mbps under [other] still
       // applies.
       v.fov_degrees = 120;
       v.bitrate_mbps = 70;
     }},
    {"crlf_and_tabs", "\tfov_degrees\t=\t70\r\nbitrate_mbps=60\r\n",
     [](ConfigValues& v) {
       // Tabs around key and value and the CR before each LF are trimmed away, and the = needs no
       // surrounding spaces.
       v.fov_degrees = 70;
       v.bitrate_mbps = 60;
     }},
    {"last_line_without_newline", "fov_degrees = 61", [](ConfigValues& v) { v.fov_degrees = 61; }},
    {"no_equals_sign", "fov_degrees 120\n", [](ConfigValues&) {}},
    {"key_case_sensitive", "FOV_DEGREES = 120\n", [](ConfigValues&) {}},
    {"unknown_key", "colour = blue\n", [](ConfigValues&) {}},
    {"later_line_wins", "fov_degrees = 80\nfov_degrees = 90\n", [](ConfigValues& v) { v.fov_degrees = 90; }},
};

// Uses each row's name as the test suffix, so names must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, TomlReaderTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// fov_degrees 77 is absent from the input, so it must survive from the base instead of falling
// back to the default.
TEST(TomlReader, StartsFromTheBaseValues) {
  ConfigValues base;
  base.fov_degrees = 77;
  std::istringstream input("bitrate_mbps = 10\n");
  ConfigValues parsed = ParseConfigToml(input, base);
  EXPECT_EQ(parsed.fov_degrees, 77u);
  EXPECT_EQ(parsed.bitrate_mbps, 10u);
}

TEST(TomlReader, HelperFunctions) {
  EXPECT_EQ(Trim(" \t\r\nabc \n"), "abc");
  EXPECT_EQ(Trim("   "), "");
  // ParseBool accepts true in any letter case and 1. Other digits and empty text read as false.
  EXPECT_TRUE(ParseBool("TrUe"));
  EXPECT_TRUE(ParseBool("1"));
  EXPECT_FALSE(ParseBool("2"));
  EXPECT_FALSE(ParseBool(""));
  // One pair of surrounding double quotes is removed after trimming. A lone quote is not a pair
  // and stays, and single quotes are kept literally.
  EXPECT_EQ(ParseString("  \"a b\"  "), "a b");
  EXPECT_EQ(ParseString("\""), "\"");
  EXPECT_EQ(ParseString("\"\""), "");
  EXPECT_EQ(ParseString("'x'"), "'x'");
}

}  // namespace
}  // namespace tavrel
