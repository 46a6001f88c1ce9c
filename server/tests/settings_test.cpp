// Reading the live settings and the watcher that pushes their changes.
#include <gtest/gtest.h>

#include <algorithm>

#include "loopback_helpers.h"
#include "protocol/push_records.h"
#include "settings/config_cache.h"
#include "settings/config_file.h"
#include "settings/current.h"
#include "settings/watcher.h"
#include "tav/tav_server.h"
#include "test_folders.h"

using namespace tavsrv;
using namespace tavsrv::testing_support;
namespace fs = std::filesystem;

namespace {

// The environment variables that override config.json. clear_variables unsets them all, so one
// case's setenv cannot reach the next.
const char* const kVariables[] = {"KEST_FOVEA",      "KEST_PLANE_M",      "KEST_BRIGHTNESS", "KEST_INPUT_MODE",
                                  "KEST_DEQUEUE_FIFO", "KEST_POS_TIMEWARP"};

void clear_variables() {
  for (const char* v : kVariables) unsetenv(v);
}

// Moves the file's time forward so a change is seen whatever the clock's resolution.
void bump_mtime(const fs::path& path, int seconds) {
  // Moves the file's modification time forward by a fixed number of seconds from its current
  // value.
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(seconds));
}

}  // namespace

// find_raw returns a key's value text: quotes stripped, only the part before the first comma, and
// colons inside kept. Spaces around the colon are allowed, keys match case-sensitively, and a key
// that is absent, including in "{}" or empty text, gives nullopt.
TEST(Settings, ReadsFlatJsonKeyByKey) {
  const std::string text = "{\n  \"fovea\": \"0.75,0.85\",\n  \"plane_m\": 3,\n  \"name\": \"a:b\",\n  \"flag\" : true\n}\n";
  EXPECT_EQ(settings::find_raw(text, "fovea"), "0.75");
  EXPECT_EQ(settings::find_raw(text, "plane_m"), "3");
  EXPECT_EQ(settings::find_raw(text, "name"), "a:b");
  EXPECT_EQ(settings::find_raw(text, "flag"), "true");
  EXPECT_EQ(settings::find_raw(text, "Fovea"), std::nullopt);
  EXPECT_EQ(settings::find_raw("{\"fovea\":\"1.5\",\"plane_m\":3}", "fovea"), "1.5");
  EXPECT_EQ(settings::find_raw("{}", "fovea"), std::nullopt);
  EXPECT_EQ(settings::find_raw("", "fovea"), std::nullopt);
}

// For each field, a refused value leaves that field at its default. A set variable beats the file
// even when the variable is refused, as KEST_FOVEA=junk shows.
TEST(Settings, RulesForEachField) {
  TempHome home;
  clear_variables();
  EXPECT_EQ(settings::current(), settings::Settings{});  // no file: defaults

  struct Case {
    const char* file;
    const char* variable;
    const char* value;
    settings::Settings want;
  };
  // Builds a default Settings changed by one lambda, so each expected record lists only the fields
  // that differ from the defaults.
  const auto with = [](auto change) {
    settings::Settings s;
    change(s);
    return s;
  };
  // The edges shown: plane_m refuses -1 and inf but takes 0. Brightness refuses 0.25 and 4 but
  // takes 0.26. input_mode refuses 3 but takes "+2" and " 1 ". dequeue_fifo refuses true but takes
  // 1, and pos_timewarp takes "1". An accepted fovea also sets fovea_aux to 1.
  const Case cases[] = {
      {"{\"fovea\": \"0.75,0.85\"}", nullptr, nullptr, with([](auto& s) { s.fovea_k = 0.75f, s.fovea_aux = 1; })},
      {"{}", "KEST_FOVEA", "8", settings::Settings{}},
      {"{}", "KEST_FOVEA", "2", with([](auto& s) { s.fovea_k = 2, s.fovea_aux = 1; })},
      {"{\"fovea\": 0.5}", nullptr, nullptr, with([](auto& s) { s.fovea_k = 0.5f, s.fovea_aux = 1; })},
      {"{\"fovea\": 0.5}", "KEST_FOVEA", "junk", settings::Settings{}},  // a set variable wins even when invalid
      {"{}", "KEST_PLANE_M", "-1", settings::Settings{}},
      {"{}", "KEST_PLANE_M", "0", with([](auto& s) { s.plane_m = 0; })},
      {"{}", "KEST_PLANE_M", "inf", settings::Settings{}},
      {"{\"brightness\": 0.25}", nullptr, nullptr, settings::Settings{}},
      {"{\"brightness\": 4}", nullptr, nullptr, settings::Settings{}},
      {"{\"brightness\": 0.26}", nullptr, nullptr, with([](auto& s) { s.brightness = 0.26f; })},
      {"{\"input_mode\": 3}", nullptr, nullptr, settings::Settings{}},
      {"{\"input_mode\": \"+2\"}", nullptr, nullptr, with([](auto& s) { s.input_mode = 2; })},
      {"{}", "KEST_INPUT_MODE", " 1 ", with([](auto& s) { s.input_mode = 1; })},
      {"{\"dequeue_fifo\": true}", nullptr, nullptr, settings::Settings{}},
      {"{\"dequeue_fifo\": 1, \"pos_timewarp\": \"1\"}", nullptr, nullptr,
       with([](auto& s) { s.dequeue_fifo = true, s.pos_timewarp = true; })},
      {"{\"fovea\": \"1.5\", \"plane_m\": 3}", nullptr, nullptr,
       with([](auto& s) { s.fovea_k = 1.5f, s.fovea_aux = 1, s.plane_m = 3; })},
  };
  // Every case starts with no variables set, then rewrites config.json before reading the
  // settings.
  for (const auto& c : cases) {
    clear_variables();
    home.write_config(c.file);
    if (c.variable) setenv(c.variable, c.value, 1);
    const auto got = settings::current();
    EXPECT_EQ(got, c.want) << c.file << " " << (c.variable ? c.variable : "") << "=" << (c.value ? c.value : "")
                           << " -> k=" << got.fovea_k << " plane=" << got.plane_m << " b=" << got.brightness
                           << " in=" << got.input_mode;
  }
  // Leaves no variable set for later tests.
  clear_variables();
}

// A config.json above 1 MiB is refused with one line; the last good values
// stay, and the file is not read again until it changes.
TEST(Settings, AFileAboveOneMebibyteIsRefusedAndTheLastGoodValuesStay) {
  // After the refusal, current(), last_read() and read_raw() must all still report the earlier
  // good file. The log must hold exactly one line, so these reads do not log the refusal again.
  TempHome home;
  clear_variables();
  home.write_config("{\"plane_m\": 3}");
  EXPECT_EQ(settings::current().plane_m, 3.0f);
  // A padding value of kMaxConfigBytes bytes alone pushes the file over the limit.
  home.write_config("{\"plane_m\": 9, \"pad\": \"" + std::string(settings::kMaxConfigBytes, 'x') + "\"}");
  bump_mtime(home.config_file(), 10);
  EXPECT_EQ(settings::current().plane_m, 3.0f);
  EXPECT_EQ(settings::last_read().plane_m, 3.0f);
  EXPECT_EQ(settings::read_raw("plane_m"), "3");
  const std::string log = home.server_log();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find("larger than 1 MiB — refused, the last good settings stay"), std::string::npos) << log;
  home.write_config("{\"plane_m\": 4}");
  bump_mtime(home.config_file(), 20);
  // A new small file with a later time is read again, which shows the refusal was not sticky.
  EXPECT_EQ(settings::current().plane_m, 4.0f);
}

TEST(SettingsWatcher, PushesEditsAndAppliesTheInputMode) {
  TempHome home;
  clear_variables();
  home.write_config("{\"input_mode\": 1, \"plane_m\": 2}");
  auto listener = client_socket(protocol::kPushPort);
  auto watcher = settings::spawn_watcher(*net::IpAddress::parse("127.0.0.1"));
  ASSERT_TRUE(watcher.running());
  // Armed: the start values are applied locally, nothing is pushed.
  ASSERT_TRUE(eventually([] { return tav_input_mode() == 1; }));
  // 700 ms of silence shows the start values were applied without being pushed.
  EXPECT_FALSE(receive(listener, std::chrono::milliseconds(700)).has_value());

  home.write_config("{\"input_mode\": 2, \"plane_m\": 2, \"fovea\": 1.5, \"dequeue_fifo\": 1}");
  bump_mtime(home.config_file(), 10);
  // Each change is sent as three identical datagrams, and each one carries the whole record,
  // including fields that did not change.
  for (int copy = 0; copy < 3; ++copy) {
    // The default 5 s patience covers a watch period plus thread and socket delay.
    const auto datagram = receive(listener);  // well within one 500 ms period plus slack
    ASSERT_TRUE(datagram.has_value()) << copy;
    const auto push = protocol::parse_settings_push(*datagram);
    ASSERT_TRUE(push.has_value());
    EXPECT_EQ(push->input_mode, 2u);
    EXPECT_EQ(push->fovea_k, 1.5f);
    EXPECT_EQ(push->fovea_aux, 1.0f);
    EXPECT_EQ(push->plane_m, 2.0f);
    EXPECT_EQ(push->dequeue_fifo, 1u);
    EXPECT_EQ(push->pos_timewarp, 0u);
  }
  EXPECT_EQ(tav_input_mode(), 2);

  // Touching the file without changing a value sends nothing.
  bump_mtime(home.config_file(), 20);
  // A newer time with identical values must produce no push for 1.5 s.
  EXPECT_FALSE(receive(listener, std::chrono::milliseconds(1500)).has_value());

  // Brightness alone is still pushed (three datagrams) and logged once.
  home.write_config("{\"input_mode\": 2, \"plane_m\": 2, \"fovea\": 1.5, \"dequeue_fifo\": 1, \"brightness\": 2}");
  bump_mtime(home.config_file(), 30);
  for (int copy = 0; copy < 3; ++copy) ASSERT_TRUE(receive(listener).has_value()) << copy;
  // After the three copies, 300 ms of silence shows no fourth copy was sent.
  EXPECT_FALSE(receive(listener, std::chrono::milliseconds(300)).has_value());
  watcher.stop();
  EXPECT_FALSE(watcher.running());
  const std::string log = home.server_log();
  // The applied line formats values to two decimals. Brightness appears as 1.00 because the file
  // had none at that point.
  EXPECT_NE(log.find("kest-D18-live: applied fovea=(1.50,1.00) plane_m=2.00 brightness=1.00 dequeue=FIFO warp=plane "
                     "input=surreal -> 127.0.0.1:9948"),
            std::string::npos);
  EXPECT_NE(log.find("brightness=2.00"), std::string::npos);
}
