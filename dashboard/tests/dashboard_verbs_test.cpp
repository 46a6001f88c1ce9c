// KestDashboard's verbs, run as a user runs them: the built program in a
// process of its own, without a display, with HOME and the XDG folders in
// this test's temporary folder.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

#include <functional>

#include "test_environment.h"

namespace {

// A status of -1 means the program timed out or did not exit normally; out and err hold its
// captured output decoded as UTF-8.
struct Outcome {
  int status = -1;
  QString out;
  QString err;
};

// Gives each test fresh folders under kesttest::root(), with the Quorvane manifest, a second
// runtime's manifest, and the paths the dashboard reads and writes.
class DashboardVerbsTest : public ::testing::Test {
 protected:
  // resetFolders runs first so no earlier case leaves files behind. The openxr/1 folder is made
  // here because linkActive and the dashboard create the active link inside it.
  void SetUp() override {
    kesttest::resetFolders();
    root_ = kesttest::root();
    manifest_ = root_ + "/opt/quorvane/openxr_quorvane.json";
    kesttest::writeFile(manifest_, R"({"file_format_version": "1.0.0", "runtime": {"library_path": "libquorvane_runtime.so"}})");
    other_ = root_ + "/opt/other/other_runtime.json";
    kesttest::writeFile(other_, R"({"file_format_version": "1.0.0", "runtime": {"library_path": "/opt/other/libother.so"}})");
    active_ = root_ + "/config/openxr/1/active_runtime.json";
    // The place where activation is expected to move another runtime's link; deactivation moves it
    // back.
    aside_ = active_ + ".before-quorvane";
    status_ = root_ + "/state/tavrel/runtime_status.json";
    settings_ = root_ + "/config/Quorvane/KestDashboard.conf";
    QDir().mkpath(root_ + "/config/openxr/1");
  }

  // Runs the built dashboard with these arguments and waits up to 30 seconds.
  Outcome run(const QStringList& arguments) const {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The display variables are removed so the program runs without a display. XR_RUNTIME_JSON is
    // removed so a value inherited from the test runner cannot change which runtime is active.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XR_RUNTIME_JSON"}) env.remove(name);
    env.insert("HOME", root_);
    env.insert("XDG_CONFIG_HOME", root_ + "/config");
    env.insert("XDG_STATE_HOME", root_ + "/state");
    // The dashboard is expected to link active_ to this manifest.
    env.insert("KEST_RUNTIME_JSON", manifest_);
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(KEST_DASHBOARD_EXE), arguments);
    Outcome result;
    // On a timeout the child is killed and waited for, and the default Outcome, with status -1, is
    // returned.
    if (!program.waitForFinished(30000)) {
      ADD_FAILURE() << "KestDashboard " << arguments.join(' ').toStdString() << " did not finish";
      program.kill();
      program.waitForFinished();
      return result;
    }
    // A crash maps to -1, so it can never match an expected status of 0, 1 or 2.
    result.status = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    result.out = QString::fromUtf8(program.readAllStandardOutput());
    result.err = QString::fromUtf8(program.readAllStandardError());
    return result;
  }

  // A failed ASSERT only leaves this helper, and the calling test goes on.
  void linkActive(const QString& target) const { ASSERT_TRUE(QFile::link(target, active_)); }
  // Tests compare this with the absolute paths built in SetUp.
  QString linkTarget(const QString& path) const { return QFileInfo(path).symLinkTarget(); }
  // A new QSettings is built on every call, so it reads what the child process wrote to the INI
  // file.
  QVariant wasActive() const { return QSettings(settings_, QSettings::IniFormat).value("runtimeWasActive"); }
  void writeStatus(const QJsonObject& object) const { kesttest::writeFile(status_, QJsonDocument(object).toJson()); }

  QString root_, manifest_, other_, active_, aside_, status_, settings_;
};

// Shows status and both streams in failure messages.
std::string describe(const Outcome& r) {
  return "status " + std::to_string(r.status) + "\nout:\n" + r.out.toStdString() + "err:\n" + r.err.toStdString();
}

// The table covers activating with no runtime active and with another runtime's link in place,
// then deactivating and checking that the earlier state comes back.
TEST_F(DashboardVerbsTest, ActivateAndDeactivateDoWhatTheButtonDoes) {
  struct Case {
    const char* name;
    std::function<void()> before;     // the files before --activate
    QString keptAside;                // where another runtime's file goes ("" for none)
    QString afterDeactivate;          // the link target after --deactivate ("" for no file)
  };
  const Case cases[] = {
      {"no runtime was active", [] {}, "", ""},
      {"another runtime was active", [&] { linkActive(other_); }, aside_, other_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Several cases share one test body, so SetUp is called again to give each case clean folders.
    SetUp();
    c.before();
    const Outcome on = run({"--activate"});
    EXPECT_EQ(on.status, 0) << describe(on);
    EXPECT_EQ(linkTarget(active_), manifest_);
    EXPECT_TRUE(on.out.contains("Active runtime:  Quorvane (" + active_ + " -> " + manifest_ + ")")) << describe(on);
    EXPECT_EQ(wasActive().toBool(), true) << "the remembered choice, as the button stores it";
    // A link is kept aside only when another runtime was active before.
    if (!c.keptAside.isEmpty()) {
      EXPECT_EQ(linkTarget(c.keptAside), other_);
      EXPECT_TRUE(on.out.contains("Kept aside:      " + c.keptAside)) << describe(on);
    }

    // Deactivating must remove the kept-aside link and clear the remembered choice in both cases.
    const Outcome off = run({"--deactivate"});
    EXPECT_EQ(off.status, 0) << describe(off);
    EXPECT_FALSE(kesttest::exists(aside_));
    EXPECT_EQ(wasActive().toBool(), false);
    // An empty afterDeactivate means no active file should be left.
    if (c.afterDeactivate.isEmpty()) {
      EXPECT_FALSE(kesttest::exists(active_));
      EXPECT_TRUE(off.out.contains("Active runtime:  none (" + active_ + " does not exist)")) << describe(off);
    } else {
      EXPECT_EQ(linkTarget(active_), c.afterDeactivate);
      EXPECT_TRUE(off.out.contains("Active runtime:  another runtime (" + active_ + " -> " + c.afterDeactivate))
          << describe(off);
      EXPECT_TRUE(off.out.contains("Restored:")) << describe(off);
    }
  }
}

TEST_F(DashboardVerbsTest, AnotherRuntimesFileIsNeverLost) {
  // Deactivating when another runtime is active leaves its file alone.
  linkActive(other_);
  // With another runtime active, deactivating leaves its link pointing where it was.
  const Outcome off = run({"--deactivate"});
  EXPECT_EQ(off.status, 0) << describe(off);
  EXPECT_EQ(linkTarget(active_), other_);

  // With the kept-aside place already taken, activation would have nowhere
  // safe to put the current file: it fails and changes nothing.
  ASSERT_TRUE(QFile::link(root_ + "/opt/older/older_runtime.json", aside_));
  // The kept-aside path is taken by a link to a file that does not exist. Activation must exit
  // with 1, report it on stderr, and leave both links as they were.
  const Outcome on = run({"--activate"});
  EXPECT_EQ(on.status, 1) << describe(on);
  EXPECT_TRUE(on.err.contains("could not make Quorvane the active OpenXR runtime")) << describe(on);
  EXPECT_EQ(linkTarget(active_), other_);
  EXPECT_EQ(linkTarget(aside_), root_ + "/opt/older/older_runtime.json");
}

// Checks the status verb's output and exit code for each state of the status and statistics files.
TEST_F(DashboardVerbsTest, StatusTellsWhetherARuntimeIsRunning) {
  QProcess ended;
  ended.start("/bin/true", {});
  ASSERT_TRUE(ended.waitForFinished(10000));
  // If no positive id is reported for the ended process, 999999 is used as a process id expected
  // not to be running.
  const qint64 gone = ended.processId() > 0 ? ended.processId() : 999999;
  // The test runner's own id, so a check for a running process finds it alive.
  const qint64 alive = QCoreApplication::applicationPid();
  // The base record; each variant below copies it and changes one or two fields.
  const QJsonObject streaming{{"state", "streaming"}, {"transport", "udp"}, {"device_type", "vision_pro"},
                              {"client_name", "Quorvane client"}, {"client_ip", "10.0.0.7"},
                              {"application_name", "Editor"}, {"process_id", alive},
                              {"updated_at_unix_ms", 1765000000000.0}};
  QJsonObject with_encoder = streaming;
  with_encoder["encoder"] = "vaapi";
  QJsonObject idle = streaming;
  idle["state"] = "idle";
  idle["client_name"] = "";
  QJsonObject ended_process = streaming;
  ended_process["process_id"] = gone;
  // Idle with no application name, which is expected to read as no runtime running.
  QJsonObject no_application = idle;
  no_application["application_name"] = "";
  const QString stats = root_ + "/state/tavrel/stream_stats.json";
  // Writes an idle status together with a not_started statistics record that carries a start
  // failure, using the given process id and update time.
  const auto writeStartFailure = [&](qint64 pid, qint64 updated) {
    writeStatus(idle);
    kesttest::writeFile(stats, QJsonDocument(QJsonObject{{"seq", 3}, {"process_id", pid}, {"state", "not_started"},
                                                         {"start_failure", "the discovery port 9943 is busy"},
                                                         {"updated_at_unix_ms", double(updated)}})
                                   .toJson());
  };
  // Taken from the clock, so the minute-old case is exactly 60000 ms older than the fresh one.
  const qint64 now = QDateTime::currentMSecsSinceEpoch();

  struct Case {
    const char* name;
    std::function<void()> write;
    int status;
    QStringList lines;
  };
  // Exit 1 means no runtime was found (no file, bad JSON, an ended process or an empty application
  // name), and 0 means one was found. A start failure is shown only when its record is recent and
  // its process is alive.
  const Case cases[] = {
      {"no status file", [] {}, 1, {"Application:     none: no runtime is running", "Status file:     " + status_}},
      {"not JSON", [&] { kesttest::writeFile(status_, "{ half"); }, 1, {"none: no runtime is running"}},
      {"the writing process has ended", [&] { writeStatus(ended_process); }, 1, {"none: no runtime is running"}},
      {"instance destroyed", [&] { writeStatus(no_application); }, 1, {"none: no runtime is running"}},
      {"streaming", [&] { writeStatus(streaming); }, 0,
       {"Status:          Runtime inactive", "Application:     Editor (process " + QString::number(alive) + ")",
        "Streaming:       yes, over udp", "Headset:         Quorvane client (vision_pro) at 10.0.0.7",
        "Updated:         2025-12-06T05:46:40Z ("}},
      {"streaming with its encoder open", [&] { writeStatus(with_encoder); }, 0,
       {"Headset:         Quorvane client (vision_pro) at 10.0.0.7\nEncoder:         vaapi\n"}},
      {"waiting for a headset", [&] { writeStatus(idle); }, 0,
       {"Application:     Editor (process", "Streaming:       no, waiting for a headset"}},
      {"the stream could not start", [&] { writeStartFailure(alive, now); }, 0,
       {"Streaming:       no, the stream could not start: the discovery port 9943 is busy"}},
      {"a start failure left by a process that has ended", [&] { writeStartFailure(gone, now); }, 0,
       {"Streaming:       no, waiting for a headset"}},
      {"a start failure of a minute ago", [&] { writeStartFailure(alive, now - 60000); }, 0,
       {"Streaming:       no, waiting for a headset"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are removed before each case so one case's files cannot reach the next.
    QFile::remove(status_);
    QFile::remove(stats);
    c.write();
    const Outcome r = run({"--status"});
    EXPECT_EQ(r.status, c.status) << describe(r);
    // active_ is never created inside the loop, so every run reports no active runtime.
    EXPECT_TRUE(r.out.contains("Active runtime:  none (" + active_ + " does not exist)")) << describe(r);
    for (const QString& line : c.lines) EXPECT_TRUE(r.out.contains(line)) << line.toStdString() << "\n" << describe(r);
  }

  // The status line is the window's: with Quorvane active it names the app.
  ASSERT_EQ(run({"--activate"}).status, 0);
  // Once Quorvane is active, the status line takes the window's form and names the application.
  writeStatus(streaming);
  const Outcome active = run({"--status"});
  EXPECT_EQ(active.status, 0) << describe(active);
  EXPECT_TRUE(active.out.contains("Status:          Editor · streaming")) << describe(active);
}

// Stores a remembered choice of active, then checks that --status neither acts on it nor clears
// it.
TEST_F(DashboardVerbsTest, StatusChangesNothing) {
  // The dashboard's window re-activates a remembered choice at start; a
  // status query must not.
  QDir().mkpath(QFileInfo(settings_).absolutePath());
  // The temporary QSettings writes the value when it is destroyed at the end of this statement,
  // before the program runs.
  QSettings(settings_, QSettings::IniFormat).setValue("runtimeWasActive", true);
  const Outcome r = run({"--status"});
  // No status file exists, so status reports no runtime and exits with 1.
  EXPECT_EQ(r.status, 1) << describe(r);
  EXPECT_FALSE(kesttest::exists(active_));
  EXPECT_EQ(wasActive().toBool(), true);
}

// Two verbs at once must exit with 2, name the allowed verbs, and activate nothing.
TEST_F(DashboardVerbsTest, OneVerbAtATime) {
  const Outcome r = run({"--activate", "--status"});
  EXPECT_EQ(r.status, 2) << describe(r);
  EXPECT_TRUE(r.err.contains("give one of --activate, --deactivate, --status and --render-panes")) << describe(r);
  EXPECT_FALSE(kesttest::exists(active_));
}

}  // namespace
