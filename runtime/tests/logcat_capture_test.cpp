// The headset log capture against a stand-in adb: a shell script that
// behaves like "adb logcat" (prints lines, then waits to be stopped).
#include <gtest/gtest.h>
#include <signal.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "config/config.h"
#include "config/logcat_capture.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Returns the whole file as a string, or an empty string while the file does not exist yet, so
// Eventually can keep polling until the capture has written to it.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Checks whether the process whose id the script wrote into pid_file still exists: kill with
// signal 0 sends nothing and only tests for the process. A missing or unreadable file, or an id of
// zero or less, counts as not alive.
bool ProcessAlive(const fs::path& pid_file) {
  std::ifstream in(pid_file);
  int pid = 0;
  if (!(in >> pid) || pid <= 0) return false;
  return ::kill(pid, 0) == 0;
}

// Waits (bounded) until predicate holds; the bound only ends a failing test.
template <typename Predicate>
bool Eventually(Predicate predicate) {
  // Tries up to 500 times with 20 ms sleeps, so a predicate that never holds fails after about 10
  // seconds; the last check after the loop catches a change made during the final sleep.
  for (int i = 0; i < 500; ++i) {
    if (predicate()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return predicate();
}

class LogcatCaptureTest : public ::testing::Test {
 protected:
  // Each test gets its own folder, named after the test and emptied first, so pid files left by an
  // earlier run cannot make ProcessAlive succeed. The default logger is swapped for one that
  // writes into log_stream_, so Logged can search what the capture reported.
  void SetUp() override {
    dir_ = fs::path(QV_TEST_HOME) / "logcat" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    log_stream_ = std::make_shared<std::ostringstream>();
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*log_stream_);
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("", sink));
  }
  void TearDown() override {
    ::unsetenv("TAVREL_ADB_PATH");
    ::unsetenv("ANDROID_HOME");
    // Puts back a default logger with no sinks, so nothing writes into this fixture's
    // ostringstream after the fixture is gone.
    spdlog::set_default_logger(std::make_shared<spdlog::logger>(""));
  }

  // clear_behaviour: shell run for "logcat -c".
  fs::path WriteFakeAdb(const std::string& clear_behaviour) {
    // When the second argument is "-c" (the clear step), the script writes its pid to clear.pid
    // and runs clear_behaviour, which is expected to exit or exec. Any other call writes
    // capture.pid, echoes its arguments and one tagged line, and then exec's sleep, so the
    // recorded pid is the long-lived process that Stop has to end.
    fs::path script = dir_ / "adb";
    std::ofstream(script) << "#!/bin/sh\n"
                          << "if [ \"$2\" = \"-c\" ]; then echo $$ > '" << (dir_ / "clear.pid").string() << "'; "
                          << clear_behaviour << "; fi\n"
                          << "echo $$ > '" << (dir_ / "capture.pid").string() << "'\n"
                          << "echo \"args: $*\"\n"
                          << "echo 'I Tavrel-Android: hello'\n"
                          << "exec sleep 60\n";
    // Owner read, write and execute only; FindAdbOrder later removes the execute bit to show that
    // a non-executable explicit path is skipped.
    fs::permissions(script, fs::perms::owner_all);
    return script;
  }

  std::string Logged() const { return log_stream_->str(); }

  fs::path dir_;
  std::shared_ptr<std::ostringstream> log_stream_;
};

TEST_F(LogcatCaptureTest, CopiesOutputAndStopsTheChild) {
  ::setenv("TAVREL_ADB_PATH", WriteFakeAdb("exit 0").c_str(), 1);
  // The state folder does not exist beforehand, so the capture has to create it before the copied
  // output can appear.
  fs::path headset_log = dir_ / "state" / "tavrel-headset.log";
  LogcatCapture capture(headset_log.string());
  capture.Start();
  ASSERT_TRUE(capture.IsRunning());
  ASSERT_TRUE(Eventually([&] { return ReadAll(headset_log).find("hello") != std::string::npos; }));
  EXPECT_NE(ReadAll(headset_log).find("args: logcat -s Tavrel-Android:* Tavrel-Network:* Tavrel-Decoder:*"),
            std::string::npos);
  EXPECT_NE(Logged().find("Quest logcat capture started via " + (dir_ / "adb").string()), std::string::npos);
  // A clear step that exits with 0 counts as success, so the timeout message must be absent.
  EXPECT_EQ(Logged().find("clear timed out"), std::string::npos);
  EXPECT_TRUE(ProcessAlive(dir_ / "capture.pid"));

  capture.Stop();
  EXPECT_FALSE(capture.IsRunning());
  // ProcessAlive would still see an unreaped zombie, so Stop has to both kill and wait for the
  // child.
  EXPECT_FALSE(ProcessAlive(dir_ / "capture.pid"));
}

// The clear step turns into a 60 second sleep, yet Start returns right away. This shows the wait
// for the clear is bounded, the clear process is killed, and capture starts anyway.
TEST_F(LogcatCaptureTest, HangingClearIsKilledAndCaptureContinues) {
  ::setenv("TAVREL_ADB_PATH", WriteFakeAdb("exec sleep 60").c_str(), 1);
  LogcatCapture capture((dir_ / "headset.log").string());
  capture.Start();
  EXPECT_FALSE(ProcessAlive(dir_ / "clear.pid")) << "the clear step must not be left running";
  EXPECT_NE(Logged().find("Quest logcat clear timed out or failed; continuing capture without clearing"),
            std::string::npos);
  EXPECT_TRUE(capture.IsRunning());
  capture.Stop();
  EXPECT_FALSE(ProcessAlive(dir_ / "capture.pid"));
}

// A clear that exits with status 3 gets the same message as a timeout, and capture still goes
// ahead.
TEST_F(LogcatCaptureTest, FailingClearIsReported) {
  ::setenv("TAVREL_ADB_PATH", WriteFakeAdb("exit 3").c_str(), 1);
  LogcatCapture capture((dir_ / "headset.log").string());
  capture.Start();
  EXPECT_NE(Logged().find("Quest logcat clear timed out or failed"), std::string::npos);
  EXPECT_TRUE(capture.IsRunning());
}

// TearDown has unset TAVREL_ADB_PATH and ANDROID_HOME, so the test expects no adb to be found on
// PATH either; Start then only warns and runs nothing.
TEST_F(LogcatCaptureTest, MissingAdbIsAWarningOnly) {
  LogcatCapture capture((dir_ / "headset.log").string());
  capture.Start();
  EXPECT_FALSE(capture.IsRunning());
  EXPECT_NE(Logged().find("[warning] Quest logcat capture requested but adb was not found"), std::string::npos);
}

TEST_F(LogcatCaptureTest, UnopenableHeadsetLogStopsTheChild) {
  ::setenv("TAVREL_ADB_PATH", WriteFakeAdb("exit 0").c_str(), 1);
  std::ofstream(dir_ / "blocker") << "file, not folder";
  // blocker is a regular file, so no file can be opened under it. The child is already started at
  // that point and must be stopped, not left running.
  LogcatCapture capture((dir_ / "blocker" / "headset.log").string());
  capture.Start();
  EXPECT_FALSE(capture.IsRunning());
  EXPECT_NE(Logged().find("Failed to open " + (dir_ / "blocker" / "headset.log").string() + " for writing"),
            std::string::npos);
  EXPECT_FALSE(ProcessAlive(dir_ / "capture.pid"));
}

// The order checked is: TAVREL_ADB_PATH if it is executable, then ANDROID_HOME/platform-tools/adb,
// then each PATH entry in turn, skipping entries that do not exist.
TEST_F(LogcatCaptureTest, FindAdbOrder) {
  fs::path explicit_adb = WriteFakeAdb("exit 0");
  fs::path sdk = dir_ / "sdk";
  fs::create_directories(sdk / "platform-tools");
  fs::copy_file(explicit_adb, sdk / "platform-tools" / "adb");
  ::setenv("ANDROID_HOME", sdk.c_str(), 1);

  ::setenv("TAVREL_ADB_PATH", explicit_adb.c_str(), 1);
  EXPECT_EQ(FindAdb().value_or(""), explicit_adb.string());

  // Not executable: skipped in favour of the SDK.
  fs::permissions(explicit_adb, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(FindAdb().value_or(""), (sdk / "platform-tools" / "adb").string());

  ::unsetenv("ANDROID_HOME");
  ::unsetenv("TAVREL_ADB_PATH");
  // PATH is saved so it can be restored at the end; an unset PATH comes back as empty.
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (std::string("/nonexistent:") + (sdk / "platform-tools").string()).c_str(), 1);
  EXPECT_EQ(FindAdb().value_or(""), (sdk / "platform-tools" / "adb").string());
  ::setenv("PATH", "/nonexistent", 1);
  EXPECT_FALSE(FindAdb().has_value());
  ::setenv("PATH", old_path.c_str(), 1);
}

TEST_F(LogcatCaptureTest, ConfigSwitchStartsAndStopsCapture) {
  ::setenv("TAVREL_ADB_PATH", WriteFakeAdb("exit 0").c_str(), 1);
  fs::create_directories(dir_ / "config");
  fs::path toml = dir_ / "config" / "tavrel-runtime.toml";
  std::ofstream(toml) << "quest_logcat = false\n";
  int64_t now = 0;
  Config config(Config::Folders{(dir_ / "config").string(), (dir_ / "state").string(), (dir_ / "module").string()},
                [&] { return now; });
  EXPECT_FALSE(config.IsLogcatCaptureRunning());

  std::ofstream(toml) << "quest_logcat = true\n";
  // The modification time is pushed into the future so the rewrite is seen as a change even if it
  // happens within the file system's time resolution.
  fs::last_write_time(toml, fs::file_time_type::clock::now() + 5s);
  config.GetValues();
  EXPECT_TRUE(config.IsLogcatCaptureRunning());
  EXPECT_TRUE(Eventually([&] { return ReadAll(config.HeadsetLogPath()).find("hello") != std::string::npos; }));

  std::ofstream(toml) << "quest_logcat = false\n";
  fs::last_write_time(toml, fs::file_time_type::clock::now() + 10s);
  // One nanosecond short of the refresh interval, GetValues does not look at the file again; after
  // one more nanosecond it reads false and stops the capture.
  now += Config::kRefreshIntervalNs - 1;
  config.GetValues();
  EXPECT_TRUE(config.IsLogcatCaptureRunning()) << "no check before 250 ms";
  now += 1;
  config.GetValues();
  EXPECT_FALSE(config.IsLogcatCaptureRunning());
  EXPECT_FALSE(ProcessAlive(dir_ / "capture.pid"));
}

}  // namespace
}  // namespace tavrel
