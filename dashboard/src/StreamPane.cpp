/*
 * Builds the stream settings pane in sections, and each control writes one field of the shared
 * KestConfig when the user acts on it. Most edits go through editAndSave, which saves at once.
 * KestConfig::changed drives refresh(), which writes every stored value back into the controls, so
 * the config stays the single source of what is shown. User edits arrive through activated on
 * combo boxes, valueChanged on sliders and toggled on checkboxes. refresh blocks the checkboxes'
 * signals so that writing back a stored value does not save it again. The optional
 * RuntimeController feeds the start-failure banner and the encoder-in-use line each time it
 * changes.
 */
#include "StreamPane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

#include "FormSection.h"
#include "KestConfig.h"
#include "PaneControls.h"
#include "RuntimeController.h"
#include "SymbolIcon.h"
#include "ValueSlider.h"

namespace {

// Appended to the footers of settings that take effect only at the next app start.
const QString kAppliesAtStart = QStringLiteral(" Applies when the VR app starts.");

// Formats a fraction as a whole percentage, so 0.85 becomes "85%".
QString percent(double value) { return QString::asprintf("%.0f%%", value * 100); }

// A secondary-text label used for read-only values.
QLabel* valueLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setStyleSheet(QStringLiteral("color: #6e6e73;"));
  return label;
}

}  // namespace

// Footer text for the Link section; any profile other than "wired" gets the Wi-Fi text.
QString StreamPane::linkFooter(const QString& linkProfile) {
  if (linkProfile == QLatin1String("wired")) {
    return QStringLiteral(
               "Cable measured at 249 Mbps and 0.55 ms round trip. Above ~220 Mbps the headset's receive "
               "buffer overflows and the picture goes black — lower the bitrate or the burst allowance if the "
               "estimate turns red.") +
           kAppliesAtStart;
  }
  return QStringLiteral(
             "Wi-Fi is proven clean to 120 Mbps. Beyond that the picture stutters and hand positions jump.") +
         kAppliesAtStart;
}

StreamPane::StreamPane(KestConfig* config, RuntimeController* controller, QWidget* parent)
    : QWidget(parent), config_(config), controller_(controller) {
  auto* layout = new QVBoxLayout(this);

  problem_ = new QLabel(this);
  problem_->setObjectName(QStringLiteral("StreamProblem"));
  problem_->setWordWrap(true);
  problem_->setStyleSheet(QStringLiteral("color: #ff3b30;"));
  layout->addWidget(problem_);

  link_ = new FormSection(QStringLiteral("Link"), this);
  connection_ = new QComboBox(this);
  connection_->setObjectName(QStringLiteral("Connection"));
  // Each pair is the shown text and the value stored in settings. Handlers read currentData and
  // refresh selects by the stored value, so settings must use these data strings.
  fillPicker(connection_, {{"Wi-Fi", "wireless"}, {"Cable", "wired"}});
  link_->addRow(QStringLiteral("Connection"), connection_);
  auto* load = new QWidget(this);
  auto* loadLayout = new QHBoxLayout(load);
  loadLayout->setContentsMargins(0, 0, 0, 0);
  // The warning icon is built once here; refresh only shows or hides it, depending on whether the
  // estimate exceeds capacity.
  loadIcon_ = new QLabel(load);
  loadIcon_->setPixmap(SymbolIcon::pixmap("exclamationmark.triangle.fill", 16, QColor(0xff, 0x3b, 0x30)));
  loadText_ = new QLabel(load);
  loadText_->setObjectName(QStringLiteral("EstimatedLoad"));
  loadLayout->addStretch(1);
  loadLayout->addWidget(loadIcon_);
  loadLayout->addWidget(loadText_);
  link_->addRow(QStringLiteral("Estimated load"), load);
  layout->addWidget(link_);

  auto* video = new FormSection(QStringLiteral("Video"), this);
  // The 20–120 range is the wireless one; refresh widens the maximum to 250 for the wired profile.
  bitrate_ = new ValueSlider(20, 120, 5, [](double v) { return QString::number(qint64(v)) + " Mbps"; }, 70, this);
  renderScale_ = new ValueSlider(0.6, 1.0, 0.05, percent, 70, this);
  frameRate_ = new QComboBox(this);
  fillPicker(frameRate_, {{"Auto (45)", "auto"}, {"45", "45"}, {"90 (probe)", "probe90"}});
  foveation_ = new QComboBox(this);
  fillPicker(foveation_, {{"Off", "off"}, {"Weak", "weak"}, {"Medium", "medium"}});
  brightness_ = new ValueSlider(0.6, 1.8, 0.05, percent, 70, this);
  pictureRefresh_ = new QComboBox(this);
  pictureRefresh_->setObjectName(QStringLiteral("PictureRefresh"));
  fillPicker(pictureRefresh_, {{"Refresh wave", "intra"}, {"Keyframes", "keyframe"}});
  pictureRefresh_->setToolTip(QStringLiteral(
      "How the picture heals after a lost packet without the headset asking. A refresh wave spreads the work over "
      "many frames and avoids the stutter a keyframe costs a software encoder; keyframes heal in one frame."));
  video->addRow(QStringLiteral("Bitrate"), bitrate_);
  video->addRow(QStringLiteral("Render scale"), renderScale_);
  video->addRow(QStringLiteral("Frame rate"), frameRate_);
  video->addRow(QStringLiteral("Foveation"), foveation_);
  video->addRow(QStringLiteral("Brightness"), brightness_);
  video->addRow(QStringLiteral("Picture refresh"), pictureRefresh_);
  video->setFooter(QStringLiteral(
      "Higher bitrate improves texture detail. Foveation and brightness apply instantly on the headset; "
      "bitrate, render scale, frame rate and picture refresh apply when the VR app starts."));
  layout->addWidget(video);

  auto* encoding = new FormSection(QStringLiteral("Encoder"), this);
  encoder_ = new QComboBox(this);
  encoder_->setObjectName(QStringLiteral("Encoder"));
  fillPicker(encoder_, {{"Automatic", "auto"},
                        {"x265 (CPU)", "x265"},
                        {"VAAPI (AMD, Intel GPU)", "vaapi"},
                        {"NVENC (NVIDIA GPU)", "nvenc"},
                        {"x265 through libavcodec", "libavcodec-x265"}});
  encoderInUse_ = valueLabel(this);
  encoderInUse_->setObjectName(QStringLiteral("EncoderInUse"));
  encoderInUse_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  encoding->addRow(QStringLiteral("Encoder"), encoder_);
  encoding->addRow(QStringLiteral("In use"), encoderInUse_);
  encoding->setFooter(QStringLiteral(
      "Automatic uses the GPU's encoder where its device opens (VAAPI, then NVENC) and x265 on the CPU otherwise. "
      "A chosen encoder that cannot open gives way to x265; the runtime's log says why.") +
      kAppliesAtStart);
  layout->addWidget(encoding);

  auto* depth = new FormSection(QStringLiteral("Depth"), this);
  depth_ = new QCheckBox(this);
  depthRes_ = new QComboBox(this);
  // Depth resolutions are stored as integers and read back with toInt.
  fillPicker(depthRes_, {{"128", 128}, {"192", 192}, {"256", 256}});
  depthCost_ = valueLabel(this);
  depthCost_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  depth->addRow(QStringLiteral("Depth stream"), depth_);
  depth->addRow(QStringLiteral("Depth resolution"), depthRes_);
  depth->addRow(QStringLiteral("Depth costs"), depthCost_);
  depth->setFooter(QStringLiteral("Settings apply when the VR app starts."));
  layout->addWidget(depth);

  auto* audio = new FormSection(QStringLiteral("Audio"), this);
  audio_ = new QCheckBox(this);
  audio->addRow(QStringLiteral("Stream game audio"), audio_);
  audio->setFooter(QStringLiteral(
      "Captures the editor's own sound output (macOS 14.4+ process tap) and plays it on the headset. The Mac "
      "keeps playing normally — this is a copy, not a diversion. Applies when the VR app starts."));
  layout->addWidget(audio);
  layout->addStretch(1);

  // Changing the connection is the one edit that does not use editAndSave. It stores the profile
  // and then calls applyLinkProfile.
  connect(connection_, &QComboBox::activated, this, [this] {
    config_->edit([this](KestSettings& s) { s.linkProfile = connection_->currentData().toString(); });
    config_->applyLinkProfile();
  });
  connect(bitrate_, &ValueSlider::valueChanged, this,
          [this](double v) { editAndSave([&] { config_->edit([v](KestSettings& s) { s.bitrateMbps = v; }); }); });
  connect(renderScale_, &ValueSlider::valueChanged, this,
          [this](double v) { editAndSave([&] { config_->edit([v](KestSettings& s) { s.renderScale = v; }); }); });
  connect(brightness_, &ValueSlider::valueChanged, this,
          [this](double v) { editAndSave([&] { config_->edit([v](KestSettings& s) { s.brightness = v; }); }); });
  connect(frameRate_, &QComboBox::activated, this, [this] {
    // The choice is copied out first because the nested lambdas capture it by reference; both run
    // synchronously inside this handler.
    const QString mode = frameRate_->currentData().toString();
    editAndSave([&] { config_->edit([&](KestSettings& s) { s.fpsMode = mode; }); });
  });
  connect(foveation_, &QComboBox::activated, this, [this] {
    const QString fovea = foveation_->currentData().toString();
    editAndSave([&] { config_->edit([&](KestSettings& s) { s.fovea = fovea; }); });
  });
  connect(pictureRefresh_, &QComboBox::activated, this, [this] {
    const QString mode = pictureRefresh_->currentData().toString();
    editAndSave([&] { config_->edit([&](KestSettings& s) { s.pictureRefresh = mode; }); });
  });
  // toggled also fires on a programmatic setChecked, which is why refresh blocks this checkbox's
  // signals.
  connect(depth_, &QCheckBox::toggled, this, [this](bool on) {
    editAndSave([&] { config_->edit([on](KestSettings& s) { s.streamDepth = on; }); });
  });
  connect(depthRes_, &QComboBox::activated, this, [this] {
    const int res = depthRes_->currentData().toInt();
    editAndSave([&] { config_->edit([res](KestSettings& s) { s.depthRes = res; }); });
  });
  connect(audio_, &QCheckBox::toggled, this, [this](bool on) {
    editAndSave([&] { config_->edit([on](KestSettings& s) { s.audioEnabled = on; }); });
  });
  connect(encoder_, &QComboBox::activated, this, [this] {
    const QString encoder = encoder_->currentData().toString();
    editAndSave([&] { config_->edit([&](KestSettings& s) { s.encoder = encoder; }); });
  });
  // Any config change, including the ones these handlers just made, rewrites every control from
  // the stored values.
  connect(config_, &KestConfig::changed, this, &StreamPane::refresh);
  // Without a controller, the problem banner stays hidden and the encoder line shows the idle
  // text.
  if (controller_) {
    connect(controller_, &RuntimeController::changed, this, &StreamPane::showStreamProblem);
    connect(controller_, &RuntimeController::changed, this, &StreamPane::showEncoderInUse);
  }
  // These initial calls fill the controls before any signal has fired.
  refresh();
  showStreamProblem();
  showEncoderInUse();
}

void StreamPane::showEncoderInUse() {
  // The encoder name is read only while an app is running, meaning the app name is non-empty.
  const bool running = controller_ != nullptr && !controller_->appName().isEmpty();
  const QString name = running ? controller_->status().encoder : QString();
  // A known encoder id shows its picker label, so "x265" shows "x265 (CPU)". An unknown non-empty
  // id is shown as is, and no name shows the idle hint.
  const int index = name.isEmpty() ? -1 : encoder_->findData(name);
  encoderInUse_->setText(index >= 0 ? encoder_->itemText(index)
                         : name.isEmpty() ? QStringLiteral("None: it opens when a headset connects")
                                          : name);
}

void StreamPane::showStreamProblem() {
  const QString why = controller_ ? controller_->streamStartFailure() : QString();
  // Whenever there is no failure reason, the label is emptied and hidden.
  problem_->setText(why.isEmpty() ? QString() : QStringLiteral("The stream is not running: %1").arg(why));
  problem_->setVisible(!why.isEmpty());
}

void StreamPane::editAndSave(const std::function<void()>& change) {
  change();
  config_->save();
}

void StreamPane::refresh() {
  const KestSettings& s = config_->values();
  const bool wired = s.linkProfile == QLatin1String("wired");
  selectValue(connection_, s.linkProfile);
  // Example: an estimate of 230 against a capacity of 220 shows "230 of ~220 Mbps" in the warning
  // colour together with the icon. At or below capacity, the text uses the secondary colour.
  const double capacity = KestConfig::linkCapacityMbps(s.linkProfile);
  const double estimate = config_->estimatedLinkMbps();
  const bool over = estimate > capacity;
  loadText_->setText(QString::asprintf("%.0f of ~%.0f Mbps", estimate, capacity));
  // A dynamic property that mirrors the over-capacity state alongside the inline colour.
  loadText_->setProperty("warning", over);
  loadText_->setStyleSheet(over ? QStringLiteral("color: #ff3b30;") : QStringLiteral("color: #6e6e73;"));
  loadIcon_->setVisible(over);
  link_->setFooter(linkFooter(s.linkProfile));

  // The range is set before the value so the stored bitrate is applied against the current
  // profile's range.
  bitrate_->setRange(20, wired ? 250 : 120);
  bitrate_->setValue(s.bitrateMbps);
  renderScale_->setValue(s.renderScale);
  brightness_->setValue(s.brightness);
  selectValue(frameRate_, s.fpsMode);
  selectValue(foveation_, s.fovea);
  selectValue(pictureRefresh_, s.pictureRefresh);
  {
    // Blocking stops setChecked from firing toggled, which would otherwise save the value just
    // read.
    const QSignalBlocker block(depth_);
    depth_->setChecked(s.streamDepth);
  }
  selectValue(depthRes_, s.depthRes);
  // While depth is off, the resolution picker is disabled rather than hidden.
  depthRes_->setEnabled(s.streamDepth);
  // depthCostMbps also takes the on/off flag, so the shown cost follows the toggle.
  depthCost_->setText(QString::asprintf("%.0f Mbps", KestConfig::depthCostMbps(s.depthRes, s.streamDepth)));
  {
    const QSignalBlocker block(audio_);
    audio_->setChecked(s.audioEnabled);
  }
  selectValue(encoder_, s.encoder);
}
