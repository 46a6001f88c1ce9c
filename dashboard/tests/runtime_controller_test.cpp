/*
 * Tests RuntimeController against files in a scratch tree. It covers activation through the OpenXR
 * active-runtime file and the remembered choice in an INI file. It also covers status-file
 * parsing, starting and stopping the audio tap, and launching programs with the manifest in their
 * environment. make() gives the controller a recording FakeTap, a liveness check that consults
 * deadPids_, and an audio preference read from audioWanted_ on each call, so tests can change both
 * later. Timers are set an hour out and tests call pollStatus themselves.
 */
#include "RuntimeController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include "AudioTapInterface.h"
#include "test_environment.h"

namespace {

// Records what the controller asks of the tap.
struct FakeTap : AudioTapInterface {
  // Call counters that tests compare after each poll.
  int starts = 0, stops = 0, warmups = 0;
  qint64 pid = 0;
  QString ip;
  bool running = false;
  void start(qint64 p, const QString& i, bool global) override {
    ++starts;
    // Every start is expected with global false, so a global capture fails the test at that call.
    EXPECT_FALSE(global);
    pid = p;
    ip = i;
    running = true;
  }
  // Clearing pid and ip lets a later start be seen as a new one.
  void stop() override {
    ++stops;
    running = false;
    pid = 0;
    ip.clear();
  }
  void requestPermissionEarly() override { ++warmups; }
  bool isRunning() const override { return running; }
  qint64 runningPid() const override { return pid; }
  QString clientIp() const override { return ip; }
};

class RuntimeControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kesttest::resetFolders();
    root_ = kesttest::root();
    manifest_ = root_ + "/build/runtime/quorvane_runtime.json";
    // The manifest's relative library path is what the loader test expects to see resolved beside
    // this file.
    kesttest::writeFile(manifest_, R"({"file_format_version": "1.0.0", "runtime": {"name": "Quorvane", "library_path": "./libquorvane_runtime.so"}})");
    active_ = root_ + "/config/openxr/1/active_runtime.json";
    status_ = root_ + "/state/tavrel/runtime_status.json";
    settings_ = root_ + "/config/kest-test-settings.ini";
    // Removing the settings file keeps a remembered activation from an earlier test from carrying
    // over.
    QFile::remove(settings_);
  }

  std::unique_ptr<RuntimeController> make(bool audio = true) {
    RuntimeController::Options options;
    options.activeRuntimePath = active_;
    options.statusPath = status_;
    options.manifest = manifest_;
    options.settingsPath = settings_;
    auto tap = std::make_unique<FakeTap>();
    // The controller owns the tap; tap_ is a borrowed pointer, valid only while that controller
    // lives, and each make() replaces it.
    tap_ = tap.get();
    options.tap = std::move(tap);
    options.processAlive = [this](qint64 pid) { return !deadPids_.contains(pid); };
    options.pollIntervalMs = 3600 * 1000;  // the tests poll by hand
    // Zero delay runs the warm-up on the next event-loop turn, which the qWait in the warm-up test
    // allows.
    options.warmupDelayMs = 0;
    auto controller = std::make_unique<RuntimeController>(std::move(options));
    // The lambda captures this, so audioWanted_ is read again at each call, not copied at
    // construction.
    controller->setAudioWanted([this, audio] { return audio && audioWanted_; });
    return controller;
  }

  void writeStatus(const QJsonObject& object) {
    kesttest::writeFile(status_, QJsonDocument(object).toJson());
  }
  static QJsonObject streamingStatus(const QString& ip = "10.0.0.7", qint64 pid = 4242) {
    // The state is written as "Streaming" with a capital letter, and the tests expect it to count
    // as streaming.
    return QJsonObject{{"state", "Streaming"}, {"transport", "udp"}, {"device_type", "vision_pro"},
                       {"client_name", "Quorvane client"}, {"client_ip", ip}, {"application_name", "Editor"},
                       {"process_id", pid}, {"updated_at_unix_ms", 1}};
  }
  bool wasActiveSetting() { return QSettings(settings_, QSettings::IniFormat).value("runtimeWasActive").toBool(); }

  QString root_, manifest_, active_, status_, settings_;
  FakeTap* tap_ = nullptr;
  bool audioWanted_ = true;
  QSet<qint64> deadPids_;
};

TEST_F(RuntimeControllerTest, ActivateAndDeactivateThroughTheActiveRuntimeFile) {
  auto c = make();
  EXPECT_FALSE(c->runtimeActive());
  c->activate();
  EXPECT_TRUE(c->runtimeActive());
  const QFileInfo info(active_);
  // Activation makes a symlink to the manifest, not a copy.
  ASSERT_TRUE(info.isSymLink());
  EXPECT_EQ(info.symLinkTarget(), manifest_);
  EXPECT_TRUE(wasActiveSetting());
  // The loader reads our manifest through it.
  EXPECT_EQ(kesttest::readFile(active_), kesttest::readFile(manifest_));

  c->toggleActivation();
  EXPECT_FALSE(c->runtimeActive());
  EXPECT_FALSE(kesttest::exists(active_));
  EXPECT_FALSE(wasActiveSetting());
  c->toggleActivation();
  EXPECT_TRUE(c->runtimeActive());
}

TEST_F(RuntimeControllerTest, TheOpenXrLoaderFollowsTheActivation) {
  if (!QFileInfo::exists("/usr/bin/openxr_runtime_list")) GTEST_SKIP() << "libopenxr-utils missing";
  auto c = make();
  c->activate();
  QProcess lister;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // XR_RUNTIME_JSON is removed so the loader must use the active-runtime file. XDG_CONFIG_HOME
  // points it at the scratch config folder, and XR_LOADER_DEBUG makes it print the paths it opens.
  env.remove("XR_RUNTIME_JSON");
  env.insert("XDG_CONFIG_HOME", root_ + "/config");
  env.insert("XR_LOADER_DEBUG", "all");
  lister.setProcessEnvironment(env);
  lister.setProcessChannelMode(QProcess::MergedChannels);
  lister.start("/usr/bin/openxr_runtime_list", {});
  ASSERT_TRUE(lister.waitForFinished(20000));
  const QString output = QString::fromUtf8(lister.readAll());
  // The loader opens the active-runtime file and resolves the manifest's
  // relative library path beside our manifest (the library itself is not
  // built here, so it reports it missing).
  EXPECT_TRUE(output.contains(active_)) << output.toStdString();
  EXPECT_TRUE(output.contains(QFileInfo(manifest_).absolutePath() + "/./libquorvane_runtime.so"))
      << output.toStdString();
}

TEST_F(RuntimeControllerTest, ActiveStateIsReadBackNotAssumed) {
  auto c = make();
  c->activate();
  // Someone else replaces the file behind our back.
  QFile::remove(active_);
  // A regular file naming another library makes the runtime inactive, even though this controller
  // activated it.
  kesttest::writeFile(active_, R"({"runtime": {"library_path": "/usr/lib/x86_64-linux-gnu/libopenxr_monado.so"}})");
  c->refreshActivation();
  EXPECT_FALSE(c->runtimeActive());
  // A manifest path naming Quorvane in any letter case counts as active.
  QFile::remove(active_);
  // The link target need not exist; only the name in the path is checked.
  ASSERT_TRUE(QFile::link(root_ + "/opt/QuorVane/manifest.json", active_));
  c->refreshActivation();
  EXPECT_TRUE(c->runtimeActive());
}

TEST_F(RuntimeControllerTest, AnotherRuntimesFileIsKeptAndRestored) {
  const QByteArray foreign = R"({"runtime": {"library_path": "/usr/lib/libopenxr_monado.so"}})";
  kesttest::writeFile(active_, foreign);
  auto c = make();
  EXPECT_FALSE(c->runtimeActive());
  c->activate();
  EXPECT_TRUE(c->runtimeActive());
  // Activation moves the other runtime's file aside; deactivation puts it back and removes the
  // backup.
  EXPECT_EQ(kesttest::readFile(active_ + ".before-quorvane"), foreign);
  c->deactivate();
  EXPECT_FALSE(c->runtimeActive());
  EXPECT_EQ(kesttest::readFile(active_), foreign);
  EXPECT_FALSE(kesttest::exists(active_ + ".before-quorvane"));
}

TEST_F(RuntimeControllerTest, DeactivateNeverRemovesAnotherRuntimesFile) {
  auto c = make();
  c->activate();
  QFile::remove(active_);
  // Another runtime's link replaces ours. Deactivate must leave it alone but still clear the
  // remembered choice.
  ASSERT_TRUE(QFile::link("/usr/share/openxr/1/openxr_monado.json", active_));
  c->deactivate();
  EXPECT_TRUE(QFileInfo(active_).isSymLink());
  EXPECT_EQ(QFileInfo(active_).symLinkTarget(), "/usr/share/openxr/1/openxr_monado.json");
  EXPECT_FALSE(c->runtimeActive());
  EXPECT_FALSE(wasActiveSetting());
}

TEST_F(RuntimeControllerTest, RemembersTheChoiceAcrossStarts) {
  {
    auto c = make();
    c->activate();
  }
  QFile::remove(active_);  // e.g. a fresh session cleared it
  auto again = make();
  // A new controller restores the link from the remembered choice.
  EXPECT_TRUE(again->runtimeActive());
  EXPECT_TRUE(QFileInfo(active_).isSymLink());

  again->deactivate();
  // After an explicit deactivate, a new controller must not replace another runtime's link.
  ASSERT_TRUE(QFile::link("/usr/share/openxr/1/other.json", active_));
  auto third = make();
  EXPECT_FALSE(third->runtimeActive());
  EXPECT_EQ(QFileInfo(active_).symLinkTarget(), "/usr/share/openxr/1/other.json");
}

TEST_F(RuntimeControllerTest, StatusStartsKeepsAndRestartsTheTap) {
  auto c = make();
  writeStatus(streamingStatus());
  c->pollStatus();
  EXPECT_EQ(c->appName(), "Editor");
  EXPECT_TRUE(c->streaming());
  EXPECT_EQ(c->clientName(), "Quorvane client");
  // The first poll of a streaming status starts the tap with its pid and client address.
  EXPECT_EQ(tap_->starts, 1);
  EXPECT_EQ(tap_->pid, 4242);
  EXPECT_EQ(tap_->ip, "10.0.0.7");
  c->pollStatus();
  // An unchanged status does not restart a running tap.
  EXPECT_EQ(tap_->starts, 1);
  writeStatus(streamingStatus("10.0.0.8"));
  c->pollStatus();
  // A new client address restarts the tap, and a new pid does too.
  EXPECT_EQ(tap_->starts, 2);
  EXPECT_EQ(tap_->ip, "10.0.0.8");
  writeStatus(streamingStatus("10.0.0.8", 5151));
  c->pollStatus();
  EXPECT_EQ(tap_->starts, 3);
  EXPECT_EQ(tap_->pid, 5151);
  // A tap that stopped by itself (the process closed its stream) is restarted.
  tap_->running = false;
  c->pollStatus();
  EXPECT_EQ(tap_->starts, 4);
}

TEST_F(RuntimeControllerTest, StatusStopsTheTap) {
  struct Case { const char* name; QJsonObject status; };
  QJsonObject idle = streamingStatus();
  idle["state"] = "idle";
  QJsonObject noPid = streamingStatus();
  noPid["process_id"] = 0;
  QJsonObject noIp = streamingStatus("");
  QJsonObject textPid = streamingStatus();
  textPid["process_id"] = "4242";
  // Each case gets a fresh controller and tap. A pid given as the text "4242" is not accepted as a
  // number.
  const Case cases[] = {{"idle", idle}, {"pid 0", noPid}, {"empty ip", noIp}, {"pid as text", textPid}};
  for (const Case& k : cases) {
    auto c = make();
    writeStatus(streamingStatus());
    c->pollStatus();
    ASSERT_TRUE(tap_->running) << k.name;
    writeStatus(k.status);
    c->pollStatus();
    EXPECT_FALSE(tap_->running) << k.name;
    EXPECT_EQ(tap_->starts, 1) << k.name;
  }
}

TEST_F(RuntimeControllerTest, AudioOffNeverStartsAndStopsARunningTap) {
  auto c = make();
  writeStatus(streamingStatus());
  c->pollStatus();
  ASSERT_TRUE(tap_->running);
  audioWanted_ = false;
  // The preference is read at each poll: turning it off stops the running tap, and later polls
  // never start it again.
  c->pollStatus();
  EXPECT_FALSE(tap_->running);
  c->pollStatus();
  EXPECT_EQ(tap_->starts, 1);
  EXPECT_TRUE(c->streaming());  // the status itself is still shown
}

TEST_F(RuntimeControllerTest, MissingOrMalformedStatusMeansNothingRuns) {
  const QByteArray bad[] = {"", "{", "[1, 2]", "\"streaming\"", "{\"state\": \"streaming\",}", "\xff\xfe garbage"};
  auto c = make();
  for (const QByteArray& text : bad) {
    // A good status is restored before each bad text, so every case begins with a running tap.
    writeStatus(streamingStatus());
    c->pollStatus();
    ASSERT_TRUE(tap_->running);
    kesttest::writeFile(status_, text);
    c->pollStatus();
    EXPECT_FALSE(tap_->running) << text.constData();
    EXPECT_TRUE(c->appName().isEmpty());
    EXPECT_FALSE(c->streaming());
    EXPECT_TRUE(c->clientName().isEmpty());
  }
  // A missing file counts as no status at all.
  QFile::remove(status_);
  c->pollStatus();
  EXPECT_FALSE(c->streaming());
  EXPECT_TRUE(c->appName().isEmpty());
}

TEST_F(RuntimeControllerTest, StatusFromAProcessThatEndedIsIgnored) {
  auto c = make();
  writeStatus(streamingStatus());
  c->pollStatus();
  ASSERT_TRUE(tap_->running);
  // The liveness hook now reports 4242 dead; the status file is unchanged but is ignored.
  deadPids_.insert(4242);
  c->pollStatus();
  EXPECT_FALSE(tap_->running);
  EXPECT_TRUE(c->appName().isEmpty());
  EXPECT_FALSE(c->streaming());
}

TEST_F(RuntimeControllerTest, ReadsTheAlternativeStatusKeys) {
  auto c = make();
  writeStatus(QJsonObject{{"application", QJsonObject{{"name", "Nested App"}}},
                          {"streaming", QJsonObject{{"client", "Quest 3"}}},
                          {"state", "STREAMING"}});
  c->pollStatus();
  EXPECT_EQ(c->appName(), "Nested App");
  EXPECT_EQ(c->clientName(), "Quest 3");
  EXPECT_TRUE(c->streaming());
  EXPECT_EQ(tap_->starts, 0);  // no address, no process
  // When both spellings are present, "application" wins over "application_name" and "client" over
  // "client_name". A numeric state is not streaming.
  writeStatus(QJsonObject{{"application", "Top"}, {"application_name", "Second"}, {"client", "A"},
                          {"client_name", "B"}, {"state", 5}});
  c->pollStatus();
  EXPECT_EQ(c->appName(), "Top");
  EXPECT_EQ(c->clientName(), "A");
  EXPECT_FALSE(c->streaming());
}

TEST_F(RuntimeControllerTest, WarmUpFollowsTheAudioSetting) {
  auto with = make(true);
  QTest::qWait(50);
  EXPECT_EQ(tap_->warmups, 1);
  // make(false) swaps tap_ for a new fake, whose warm-up count must stay 0.
  auto without = make(false);
  QTest::qWait(50);
  EXPECT_EQ(tap_->warmups, 0);
}

TEST_F(RuntimeControllerTest, LaunchesProgramsAndDesktopEntriesWithTheManifest) {
  const QString script = root_ + "/bin/fake-vr-app";
  // The script writes XR_RUNTIME_JSON and its first argument to a file named after that argument.
  kesttest::writeFile(script, "#!/bin/sh\nprintf '%s|%s' \"$XR_RUNTIME_JSON\" \"$1\" > \"$0.out.$1\"\n");
  QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner);
  const QString desktop = root_ + "/apps/fake.desktop";
  // The Exec line carries %U. The expected output shows only "fromdesktop" passed, and the later
  // action section's Exec is not used.
  kesttest::writeFile(desktop, ("[Desktop Entry]\nType=Application\nName=Fake\nExec=" + script + " fromdesktop %U\n"
                                "[Desktop Action other]\nExec=/bin/false\n").toUtf8());
  auto c = make();
  qint64 pid = 0;
  ASSERT_TRUE(c->launchProgram(desktop, &pid));
  EXPECT_GT(pid, 0);
  const QString out = script + ".out.fromdesktop";
  // The child writes its file on its own schedule, so this polls for up to 10 s.
  QTRY_VERIFY_WITH_TIMEOUT(kesttest::exists(out) && !kesttest::readFile(out).isEmpty(), 10000);
  EXPECT_EQ(kesttest::readFile(out), (manifest_ + "|fromdesktop").toUtf8());

  // A plain executable; the dashboard's own environment is not changed.
  ASSERT_TRUE(c->launchProgram(script));
  QTRY_VERIFY_WITH_TIMEOUT(kesttest::exists(script + ".out.") && !kesttest::readFile(script + ".out.").isEmpty(), 10000);
  EXPECT_EQ(kesttest::readFile(script + ".out."), (manifest_ + "|").toUtf8());
  // The manifest path is set only in the child's environment.
  EXPECT_TRUE(qEnvironmentVariable("XR_RUNTIME_JSON").isEmpty());

  // Not a program: nothing starts.
  EXPECT_FALSE(c->launchProgram(root_ + "/apps/missing"));
  kesttest::writeFile(root_ + "/apps/data.txt", "x");
  EXPECT_FALSE(c->launchProgram(root_ + "/apps/data.txt"));
}

}  // namespace
