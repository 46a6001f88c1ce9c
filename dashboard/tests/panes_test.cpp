/*
 * Drives the dashboard's panes the way a user would. Each change is checked against the live
 * KestConfig values and against the config file on disk, read back through SettingsFile. PanesTest
 * builds a config, a RuntimeController with an idle tap and timers set an hour out, and a
 * DashboardWindow over both. Tests supply runtime status by writing the status files and calling
 * pollStatus by hand. PluginPaneTest runs small shell scripts as the installer, and the last test
 * checks the plain status-text rules.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "AudioTapInterface.h"
#include "ComingSoonPane.h"
#include "LogsPane.h"
#include "ControllersPane.h"
#include "DashboardWindow.h"
#include "FormSection.h"
#include "KestConfig.h"
#include "PluginInstaller.h"
#include "PluginPane.h"
#include "RuntimeController.h"
#include "SegmentedPicker.h"
#include "SettingsFile.h"
#include "SmoothnessPane.h"
#include "StatusPresentation.h"
#include "StreamPane.h"
#include "TrayMenu.h"
#include "ValueSlider.h"
#include "test_environment.h"

namespace {

// An audio tap that reports it is never running, so the controller has a tap to call but nothing
// is captured.
struct IdleTap : AudioTapInterface {
  void start(qint64, const QString&, bool) override {}
  void stop() override {}
  void requestPermissionEarly() override {}
  bool isRunning() const override { return false; }
  qint64 runningPid() const override { return 0; }
  QString clientIp() const override { return {}; }
};

// Picks an option the way a user does: through the widget's own signal.
void choose(QComboBox* picker, const QVariant& value) {
  const int index = picker->findData(value);
  // findData returns -1 when no item carries the value, so the helper stops here instead of
  // selecting nothing.
  ASSERT_GE(index, 0);
  picker->setCurrentIndex(index);
  // setCurrentIndex does not emit activated, which Qt raises only for user interaction, so it is
  // emitted by hand; the file checks after each choose depend on this signal.
  emit picker->activated(index);
}

// Moves a slider as the user would (the slider emits valueChanged).
void slide(ValueSlider* slider, double value) {
  // Turns the value into the inner QSlider's integer position: the value range divided by the
  // slider's integer maximum is the size of one step. E.g. a 0 to 250 range over 1000 steps gives
  // 0.25 per step, so 85 becomes position 340.
  slider->slider()->setValue(int(std::lround((value - slider->minimum()) /
                                            ((slider->maximum() - slider->minimum()) / slider->slider()->maximum()))));
}

class PanesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fresh folders mean the config loads its defaults and no status or stats file exists yet.
    kesttest::resetFolders();
    configPath_ = kesttest::root() + "/config/quorvane/config.json";
    config_ = std::make_unique<KestConfig>(configPath_);
    config_->load();
    RuntimeController::Options options;
    options.activeRuntimePath = kesttest::root() + "/config/openxr/1/active_runtime.json";
    options.statusPath = kesttest::root() + "/state/tavrel/runtime_status.json";
    options.streamStatsPath = kesttest::root() + "/state/tavrel/stream_stats.json";
    options.manifest = kesttest::root() + "/build/runtime/quorvane_runtime.json";
    options.settingsPath = kesttest::root() + "/config/panes-test.ini";
    options.tap = std::make_unique<IdleTap>();
    // Hour-long poll and warm-up delays keep the controller's timers from firing during a test.
    options.pollIntervalMs = 3600 * 1000;
    options.warmupDelayMs = 3600 * 1000;
    controller_ = std::make_unique<RuntimeController>(std::move(options));
    // The window gets raw pointers to the config and the controller, so it must not outlive
    // either.
    window_ = std::make_unique<DashboardWindow>(config_.get(), controller_.get());
  }
  void TearDown() override {
    // The window is destroyed first, while the config and controller it points at still exist.
    window_.reset();
    controller_.reset();
    config_.reset();
  }
  // These casts are unchecked and rely on the window holding that pane type at each SidebarItem.
  StreamPane* stream() { return static_cast<StreamPane*>(window_->pane(SidebarItem::Stream)); }
  ControllersPane* controllers() { return static_cast<ControllersPane*>(window_->pane(SidebarItem::Controllers)); }
  SmoothnessPane* smoothness() { return static_cast<SmoothnessPane*>(window_->pane(SidebarItem::Smoothness)); }
  // The file is read again on each call, so assertions see what was actually saved, not cached
  // values.
  QMap<QString, QString> file() { return SettingsFile::read(configPath_).entries; }
  bool shown(QWidget* w) { return !w->isHidden(); }

  QString configPath_;
  std::unique_ptr<KestConfig> config_;
  std::unique_ptr<RuntimeController> controller_;
  std::unique_ptr<DashboardWindow> window_;
};

TEST_F(PanesTest, SidebarListsTheSevenPanesAndStartsAtStream) {
  QStringList titles;
  for (int i = 0; i < window_->sidebar()->count(); ++i) titles << window_->sidebar()->item(i)->text();
  EXPECT_EQ(titles, QStringList({"Stream", "Smoothness", "Controllers", "UE Plugin", "Lab", "Logs", "About"}));
  EXPECT_EQ(window_->selectedPane(), SidebarItem::Stream);
  EXPECT_EQ(window_->titleLabel()->text(), "Stream");
  // Row 4 is the fifth title, Lab, and selecting it must retitle the window.
  window_->sidebar()->setCurrentRow(4);
  EXPECT_EQ(window_->titleLabel()->text(), "Lab");
  EXPECT_EQ(static_cast<ComingSoonPane*>(window_->pane(SidebarItem::Lab))->text(), "Experimental features will live here.");
  // Nothing streams in the test's fresh home folder: the Logs pane says so.
  auto* logs = qobject_cast<LogsPane*>(window_->pane(SidebarItem::Logs));
  ASSERT_NE(logs, nullptr);
  EXPECT_FALSE(logs->streaming());
  EXPECT_EQ(logs->headline(), "Not streaming");
  EXPECT_TRUE(logs->emptyStateText().startsWith("Nothing is streaming.")) << logs->emptyStateText().toStdString();
  EXPECT_EQ(window_->windowTitle(), "Quorvane");
  EXPECT_EQ(window_->minimumSize(), QSize(720, 480));
}

TEST_F(PanesTest, LinkProfileSwitchSetsBitrateAndSliderRange) {
  StreamPane* pane = stream();
  // The wired profile sets the bitrate to 200 and widens the slider to 250 Mbps; the footer and
  // load line quote a 249 Mbps cable measurement.
  choose(pane->connectionPicker(), "wired");
  EXPECT_DOUBLE_EQ(config_->values().bitrateMbps, 200);
  EXPECT_DOUBLE_EQ(pane->bitrateSlider()->maximum(), 250);
  EXPECT_EQ(pane->bitrateSlider()->valueText(), "200 Mbps");
  EXPECT_EQ(file().value("link_profile"), "wired");
  EXPECT_EQ(file().value("bitrate_mbps"), "200");
  EXPECT_TRUE(pane->linkSection()->footer().startsWith("Cable measured at 249 Mbps"));
  EXPECT_TRUE(pane->linkSection()->footer().endsWith(" Applies when the VR app starts."));
  EXPECT_EQ(pane->loadLabel()->text(), "225 of ~249 Mbps");
  EXPECT_FALSE(pane->loadLabel()->property("warning").toBool());

  // Going wireless lowers both the value (100) and the slider maximum (120), and the file is
  // rewritten.
  choose(pane->connectionPicker(), "wireless");
  EXPECT_DOUBLE_EQ(config_->values().bitrateMbps, 100);
  EXPECT_DOUBLE_EQ(pane->bitrateSlider()->maximum(), 120);
  EXPECT_EQ(file().value("bitrate_mbps"), "100");
  EXPECT_TRUE(pane->linkSection()->footer().startsWith("Wi-Fi is proven clean to 120 Mbps."));
}

TEST_F(PanesTest, LoadLineTurnsRedAboveCapacity) {
  StreamPane* pane = stream();
  // The settings are edited directly rather than through the pane, which must still follow the
  // change.
  config_->edit([](KestSettings& s) {
    s.depthRes = 256;
    s.bitrateMbps = 150;
  });
  // A load of 246 against a capacity of about 120 turns on all three warning signs: the property,
  // a red style and the icon.
  EXPECT_EQ(pane->loadLabel()->text(), "246 of ~120 Mbps");
  EXPECT_TRUE(pane->loadLabel()->property("warning").toBool());
  EXPECT_TRUE(pane->loadLabel()->styleSheet().contains("#ff3b30"));
  EXPECT_TRUE(shown(pane->loadWarningIcon()));
  // The slider shows the bound value even beyond its Wi-Fi maximum.
  EXPECT_EQ(pane->bitrateSlider()->valueText(), "150 Mbps");

  config_->edit([](KestSettings& s) {
    s.depthRes = 128;
    s.bitrateMbps = 80;
  });
  // At 105, under the 120 capacity, all three warning signs go away.
  EXPECT_EQ(pane->loadLabel()->text(), "105 of ~120 Mbps");
  EXPECT_FALSE(pane->loadLabel()->property("warning").toBool());
  EXPECT_FALSE(shown(pane->loadWarningIcon()));
}

TEST_F(PanesTest, StreamControlsSaveAtOnce) {
  StreamPane* pane = stream();
  slide(pane->bitrateSlider(), 85);
  EXPECT_EQ(file().value("bitrate_mbps"), "85");
  slide(pane->renderScaleSlider(), 0.9);
  // Render scale is stored with two decimals, so 0.9 is written as "0.90" and shown as 90%.
  EXPECT_EQ(file().value("render_scale"), "0.90");
  EXPECT_EQ(pane->renderScaleSlider()->valueText(), "90%");
  choose(pane->frameRatePicker(), "probe90");
  EXPECT_EQ(file().value("pace_force_mult"), "1");
  choose(pane->foveationPicker(), "weak");
  EXPECT_EQ(file().value("fovea"), "0.75,0.85");
  EXPECT_EQ(pane->pictureRefreshPicker()->currentData().toString(), "intra");
  choose(pane->pictureRefreshPicker(), "keyframe");
  EXPECT_EQ(file().value("refresh"), "keyframe");
  choose(pane->pictureRefreshPicker(), "intra");
  EXPECT_FALSE(file().contains("refresh")) << "the default leaves the key out";
  slide(pane->brightnessSlider(), 1.0);
  // Brightness 1.0 also leaves its key out of the file, like the other defaults.
  EXPECT_FALSE(file().contains("brightness"));
  // Turning depth off disables the resolution picker and drops its cost to 0 Mbps.
  pane->depthToggle()->click();
  EXPECT_EQ(file().value("stream_depth"), "0");
  EXPECT_FALSE(pane->depthResolutionPicker()->isEnabled());
  EXPECT_EQ(pane->depthCostLabel()->text(), "0 Mbps");
  // Depth is turned back on first, so the resolution picker is enabled again before 256 is chosen.
  pane->depthToggle()->click();
  choose(pane->depthResolutionPicker(), 256);
  EXPECT_EQ(file().value("depth_res"), "256");
  EXPECT_EQ(pane->depthCostLabel()->text(), "94 Mbps");
  pane->audioToggle()->click();
  EXPECT_EQ(file().value("audio"), "0");
}

TEST_F(PanesTest, StreamPaneOffersTheEncoderAndShowsTheOneInUse) {
  StreamPane* pane = stream();
  EXPECT_EQ(pane->encoderPicker()->currentData().toString(), "auto");
  choose(pane->encoderPicker(), "vaapi");
  EXPECT_EQ(file().value("encoder"), "vaapi");
  choose(pane->encoderPicker(), "auto");
  EXPECT_FALSE(file().contains("encoder")) << "the default leaves the key out";
  // With no application in the status, no encoder is named.
  EXPECT_EQ(pane->encoderInUseLabel()->text(), "None: it opens when a headset connects");

  // The running application's stream says which encoder it opened.
  const QString status = kesttest::root() + "/state/tavrel/runtime_status.json";
  // The pid is this test process, which is alive, so the controller accepts the status.
  QJsonObject o{{"state", "streaming"}, {"application_name", "Editor"}, {"process_id", qint64(getpid())},
                {"encoder", "nvenc"}};
  kesttest::writeFile(status, QJsonDocument(o).toJson());
  controller_->pollStatus();
  EXPECT_EQ(pane->encoderInUseLabel()->text(), "NVENC (NVIDIA GPU)");
  o["encoder"] = "x265";
  kesttest::writeFile(status, QJsonDocument(o).toJson());
  controller_->pollStatus();
  EXPECT_EQ(pane->encoderInUseLabel()->text(), "x265 (CPU)");
  // An empty application name counts as no application, even though the state still says
  // streaming.
  o["application_name"] = "";
  kesttest::writeFile(status, QJsonDocument(o).toJson());
  controller_->pollStatus();
  EXPECT_EQ(pane->encoderInUseLabel()->text(), "None: it opens when a headset connects") << "no application runs";
}

TEST_F(PanesTest, ResetAllAppearsAfterAChangeAndGoesAfterUse) {
  EXPECT_FALSE(shown(window_->resetAllButton()));
  slide(stream()->bitrateSlider(), 60);
  EXPECT_TRUE(shown(window_->resetAllButton()));
  EXPECT_EQ(window_->resetAllButton()->text(), "Reset all");
  EXPECT_TRUE(window_->resetAllButton()->toolTip().startsWith("Return every setting"));
  window_->resetAllButton()->click();
  EXPECT_FALSE(shown(window_->resetAllButton()));
  // Reset all brings the bitrate back to 100, the same wireless default seen in the link profile
  // test.
  EXPECT_DOUBLE_EQ(config_->values().bitrateMbps, 100);
  EXPECT_EQ(file().value("bitrate_mbps"), "100");
  EXPECT_EQ(stream()->bitrateSlider()->valueText(), "100 Mbps");
}

TEST_F(PanesTest, AdvancedResetFollowsThePreset) {
  ControllersPane* pane = controllers();
  EXPECT_FALSE(shown(pane->advancedResetButton()));
  // The default prediction of 100 ms shows a horizon of 118 ms, and sliding to 150 moves it the
  // same 50 ms, to 168.
  EXPECT_EQ(pane->horizonLabel()->text(), "≈ 118 ms");
  slide(pane->predictionSlider(), 150);
  EXPECT_TRUE(shown(pane->advancedResetButton()));
  EXPECT_EQ(pane->horizonLabel()->text(), "≈ 168 ms");
  EXPECT_EQ(file().value("ctrl_downstream_ms"), "150");
  pane->advancedResetButton()->click();
  EXPECT_FALSE(shown(pane->advancedResetButton()));
  EXPECT_DOUBLE_EQ(config_->values().ctrlDownstreamMs, 100);
  EXPECT_EQ(file().value("ctrl_downstream_ms"), "100");

  // Another profile hides it again.
  slide(pane->predictionSlider(), 40);
  EXPECT_TRUE(shown(pane->advancedResetButton()));
  // The third tracking profile (index 2) loads its own prediction of 130 and smoothing of 0.45.
  // The reset button is hidden because the values now match that preset.
  pane->trackingPicker()->choose(2);
  EXPECT_FALSE(shown(pane->advancedResetButton()));
  EXPECT_EQ(config_->values().ctrlProfile, "responsive");
  EXPECT_DOUBLE_EQ(config_->values().ctrlDownstreamMs, 130);
  EXPECT_EQ(file().value("ctrl_smoothing"), "0.45");
  // The slider shows 1 - 0.45 = 0.55.
  EXPECT_EQ(pane->smoothingSlider()->valueText(), "0.55");
  EXPECT_EQ(pane->tuningSection()->footer(),
            "Predicts furthest: hands answer at once. Raise Smoothing if they tremor while moving.");

  // The smoothing slider shows 1 - smoothing.
  slide(pane->smoothingSlider(), 0.9);
  EXPECT_EQ(file().value("ctrl_smoothing"), "0.10");
}

TEST_F(PanesTest, SurrealTouchSnapsBack) {
  ControllersPane* pane = controllers();
  // Input mode 1 disables the controller tuning section.
  choose(pane->inputPicker(), 1);
  EXPECT_EQ(file().value("input_mode"), "1");
  EXPECT_FALSE(pane->tuningSection()->isEnabled());
  EXPECT_TRUE(pane->inputSection()->footer().startsWith("Hand tracking runs natively"));
  // Mode 2 does not stick: the config returns to 0, the picker shows its first entry again and the
  // key leaves the file.
  choose(pane->inputPicker(), 2);
  EXPECT_EQ(config_->values().inputMode, 0);
  EXPECT_EQ(pane->inputPicker()->currentText(), "PSVR2 controllers");
  EXPECT_FALSE(file().contains("input_mode"));
  EXPECT_TRUE(pane->tuningSection()->isEnabled());
  EXPECT_TRUE(pane->inputSection()->footer().startsWith("PSVR2 Sense controllers"));
}

TEST_F(PanesTest, SmoothnessBindings) {
  SmoothnessPane* pane = smoothness();
  EXPECT_EQ(pane->correctionPicker()->currentText(), "Flat plane");
  EXPECT_TRUE(pane->reprojectionSection()->footer().startsWith("The flat plane"));
  // A plane distance of 0 is shown as Off but is still written as "0.00".
  slide(pane->planeSlider(), 0);
  EXPECT_EQ(pane->planeSlider()->valueText(), "Off");
  EXPECT_EQ(file().value("plane_m"), "0.00");
  slide(pane->planeSlider(), 1.75);
  EXPECT_EQ(pane->planeSlider()->valueText(), "1.75 m");
  // Per-pixel correction (index 1) disables the plane slider and replaces the section footer.
  pane->correctionPicker()->choose(1);
  EXPECT_EQ(file().value("pos_timewarp"), "1");
  EXPECT_FALSE(pane->planeSlider()->isEnabled());
  EXPECT_TRUE(pane->reprojectionSection()->footer().startsWith("Per-pixel uses the streamed depth map"));
  pane->pacingPicker()->choose(1);
  EXPECT_EQ(file().value("dequeue_fifo"), "1");
  // Going back to pacing index 0 removes the key, as with the other defaults.
  pane->pacingPicker()->choose(0);
  EXPECT_FALSE(file().contains("dequeue_fifo"));
}

TEST_F(PanesTest, StatusLineAndActivation) {
  EXPECT_EQ(window_->statusLabel()->text(), "Runtime inactive");
  EXPECT_EQ(window_->activationButton()->text(), "Activate");
  // The button activates through the controller. With no app yet, the label reads waiting and the
  // dot turns orange.
  window_->activationButton()->click();
  EXPECT_TRUE(controller_->runtimeActive());
  EXPECT_EQ(window_->activationButton()->text(), "Deactivate");
  EXPECT_EQ(window_->statusLabel()->text(), "Waiting for a VR app");
  EXPECT_TRUE(window_->statusDot()->styleSheet().contains(StatusPresentation::color(StatusPresentation::Dot::Orange).name()));

  const QString status = kesttest::root() + "/state/tavrel/runtime_status.json";
  QJsonObject o{{"state", "streaming"}, {"application_name", "Editor"}, {"client_ip", ""}, {"process_id", qint64(getpid())}};
  kesttest::writeFile(status, QJsonDocument(o).toJson());
  controller_->pollStatus();
  EXPECT_EQ(window_->statusLabel()->text(), "Editor · streaming");
  EXPECT_TRUE(window_->statusDot()->styleSheet().contains(StatusPresentation::color(StatusPresentation::Dot::Green).name()));
  o["state"] = "idle";
  kesttest::writeFile(status, QJsonDocument(o).toJson());
  controller_->pollStatus();
  // An idle state with a named app reads as headset not connected, and no stream problem is shown.
  EXPECT_EQ(window_->statusLabel()->text(), "Editor · headset not connected");
  EXPECT_TRUE(stream()->streamProblemLabel()->isHidden());

  // The Stream pane says why the application's stream could not start, while the record is fresh.
  const QString stats = kesttest::root() + "/state/tavrel/stream_stats.json";
  // The stats record is stamped with the current time, so it counts as fresh when polled.
  QJsonObject failure{{"seq", 1}, {"process_id", qint64(getpid())}, {"state", "not_started"},
                      {"start_failure", "the discovery port 9943 could not be bound on 10.99.99.99"},
                      {"updated_at_unix_ms", double(QDateTime::currentMSecsSinceEpoch())}};
  kesttest::writeFile(stats, QJsonDocument(failure).toJson());
  controller_->pollStatus();
  EXPECT_FALSE(stream()->streamProblemLabel()->isHidden());
  EXPECT_EQ(stream()->streamProblemLabel()->text(),
            "The stream is not running: the discovery port 9943 could not be bound on 10.99.99.99");
  // The same record, dated 60 seconds back, is treated as stale.
  failure["updated_at_unix_ms"] = double(QDateTime::currentMSecsSinceEpoch() - 60000);
  kesttest::writeFile(stats, QJsonDocument(failure).toJson());
  controller_->pollStatus();
  EXPECT_TRUE(stream()->streamProblemLabel()->isHidden()) << "a stale record says nothing";

  // The tray menu shares the controller, so toggling it deactivates the runtime and the window's
  // status follows too.
  TrayMenu tray(controller_.get());
  EXPECT_EQ(tray.stateAction()->text(), "Runtime active");
  EXPECT_EQ(tray.toggleAction()->text(), "Deactivate runtime");
  tray.toggleAction()->trigger();
  EXPECT_FALSE(controller_->runtimeActive());
  EXPECT_EQ(tray.stateAction()->text(), "Runtime inactive");
  EXPECT_EQ(tray.toggleAction()->text(), "Activate runtime");
  EXPECT_EQ(window_->statusLabel()->text(), "Runtime inactive");
  EXPECT_EQ(window_->moreButton()->menu()->actions().value(0)->text(), "Launch VR app…");
}

class PluginPaneTest : public ::testing::Test {
 protected:
  void SetUp() override { kesttest::resetFolders(); }
  // Writes the body to the installer path the pane expects and returns that path for runInstaller.
  QString script(const QByteArray& body) {
    const QString path = kesttest::root() + "/host/Tools/install-kest-plugin.sh";
    kesttest::writeFile(path, body);
    return path;
  }
};

TEST_F(PluginPaneTest, FailureShowsFailedAndTheOutput) {
  PluginPane pane;
  QSignalSpy done(&pane, &PluginPane::finished);
  // The script prints its first argument to stdout and a line to stderr, then exits 1. While it
  // runs, the choose button is disabled.
  pane.runInstaller(script("echo \"patching $1\"\necho 'oops: no plugin' >&2\nexit 1\n"), "/p/Game.uproject");
  EXPECT_TRUE(pane.running());
  EXPECT_FALSE(pane.chooseButton()->isEnabled());
  // Waiting on the spy runs the event loop for up to 10 s, which lets the process finish and the
  // pane react.
  ASSERT_TRUE(done.wait(10000));
  EXPECT_FALSE(pane.running());
  EXPECT_TRUE(pane.chooseButton()->isEnabled());
  ASSERT_TRUE(pane.succeeded().has_value());
  EXPECT_FALSE(*pane.succeeded());
  EXPECT_EQ(pane.resultLabel()->text(), "Failed");
  // Both output streams are collected in the order they were written, with $1 replaced by the
  // project path.
  EXPECT_EQ(pane.output(), "patching /p/Game.uproject\noops: no plugin\n");
  EXPECT_EQ(pane.outputView()->toPlainText(), pane.output());
  EXPECT_FALSE(pane.outputView()->isHidden());
}

TEST_F(PluginPaneTest, SuccessShowsInstalled) {
  PluginPane pane;
  QSignalSpy done(&pane, &PluginPane::finished);
  // $0 is the script path, so the output ends with the script's file name followed by the project
  // path.
  pane.runInstaller(script("echo \"$0\" \"$1\"\n"), "/p/Game.uproject");
  ASSERT_TRUE(done.wait(10000));
  ASSERT_TRUE(pane.succeeded().value_or(false));
  EXPECT_EQ(pane.resultLabel()->text(), "Installed");
  EXPECT_TRUE(pane.output().endsWith("install-kest-plugin.sh /p/Game.uproject\n"));
}

TEST_F(PluginPaneTest, MissingScriptIsReported) {
  PluginPane pane;
  // Before any run, succeeded holds no value and the output view is hidden.
  EXPECT_FALSE(pane.succeeded().has_value());
  EXPECT_TRUE(pane.outputView()->isHidden());
  pane.reportMissingScript("/somewhere/KESTUeHost");
  EXPECT_EQ(pane.output(), "Tools/install-kest-plugin.sh not found in /somewhere/KESTUeHost");
  EXPECT_EQ(pane.resultLabel()->text(), "Failed");
}

TEST_F(PluginPaneTest, ScriptIsFoundInOrder) {
  const QString home = kesttest::root() + "/plugin-home";
  const QString fallback = home + "/Projects/KESTUeHost/Tools/install-kest-plugin.sh";
  // findScript takes a resources folder, a repository folder and a home folder; with none of the
  // files present, it returns an empty string.
  EXPECT_TRUE(PluginInstaller::findScript(home + "/res", home + "/repo", home).isEmpty());
  kesttest::writeFile(fallback, "");
  EXPECT_EQ(PluginInstaller::findScript(home + "/res", home + "/repo", home), fallback);
  kesttest::writeFile(home + "/repo/Tools/install-kest-plugin.sh", "");
  // The repository copy beats the home fallback.
  EXPECT_EQ(PluginInstaller::findScript(home + "/res", home + "/repo", home), home + "/repo/Tools/install-kest-plugin.sh");
  kesttest::writeFile(home + "/res/UEPlugin/Tools/install-kest-plugin.sh", "");
  // The copy under the resources folder's UEPlugin directory beats both others.
  EXPECT_EQ(PluginInstaller::findScript(home + "/res", home + "/repo", home),
            home + "/res/UEPlugin/Tools/install-kest-plugin.sh");
}

TEST(StatusPresentation, TextAndDot) {
  using S = StatusPresentation;
  // An inactive runtime wins over any app name. An empty name while active means waiting;
  // otherwise the last flag chooses between streaming and headset not connected, and the dot
  // follows the same two flags.
  EXPECT_EQ(S::text(false, "App", true), "Runtime inactive");
  EXPECT_EQ(S::text(true, "", true), "Waiting for a VR app");
  EXPECT_EQ(S::text(true, "App", true), "App · streaming");
  EXPECT_EQ(S::text(true, "App", false), "App · headset not connected");
  EXPECT_EQ(S::dot(false, true), S::Dot::Secondary);
  EXPECT_EQ(S::dot(true, true), S::Dot::Green);
  EXPECT_EQ(S::dot(true, false), S::Dot::Orange);
}

}  // namespace
