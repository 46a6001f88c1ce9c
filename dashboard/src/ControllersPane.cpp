/*
 * Presents the input-source picker and the controller tuning, and keeps them in step with
 * KestConfig. Each control's handler edits the settings through config_->edit() and then saves or
 * applies the preset. refresh() runs at construction and on every changed signal, and writes the
 * stored values back into the controls. The tracking picker's positions map to profile names
 * through kProfiles, and the smoothing slider shows the inverse of the stored value.
 */
#include "ControllersPane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

#include "FormSection.h"
#include "KestConfig.h"
#include "PaneControls.h"
#include "SegmentedPicker.h"
#include "ValueSlider.h"

namespace {
// The order matches the Tracking picker's segments, so index 1 is "balanced".
const QStringList kProfiles = {QStringLiteral("smooth"), QStringLiteral("balanced"), QStringLiteral("responsive")};
constexpr int kSurrealTouch = 2;  // offered but not available yet
}  // namespace

QString ControllersPane::tuningFooter(const QString& profile) {
  if (profile == QLatin1String("smooth")) {
    return QStringLiteral("Predicts less than the measured latency: hands glide, and trail slightly. Rotation is "
                          "not predicted.");
  }
  if (profile == QLatin1String("responsive")) {
    return QStringLiteral("Predicts furthest: hands answer at once. Raise Smoothing if they tremor while moving.");
  }
  // Any other profile name, including an empty one, gets the balanced text.
  return QStringLiteral("The point that tested best on the hardware. Start here.");
}

ControllersPane::ControllersPane(KestConfig* config, QWidget* parent) : QWidget(parent), config_(config) {
  auto* layout = new QVBoxLayout(this);

  inputSection_ = new FormSection(QStringLiteral("Input source"), this);
  input_ = new QComboBox(this);
  fillPicker(input_, {{"PSVR2 controllers", 0}, {"Hand tracking", 1}, {"Surreal Touch — coming soon", 2}});
  inputSection_->addRow(QStringLiteral("Input"), input_);
  layout->addWidget(inputSection_);

  tuning_ = new FormSection(QStringLiteral("Controller tuning"), this);
  tracking_ = new SegmentedPicker({QStringLiteral("Smooth"), QStringLiteral("Balanced"), QStringLiteral("Responsive")},
                                  this);
  tuning_->addRow(QStringLiteral("Tracking"), tracking_);
  layout->addWidget(tuning_);

  advanced_ = new FormSection(QStringLiteral("Advanced"), this);
  reset_ = new QPushButton(QStringLiteral("Reset"), this);
  reset_->setFlat(true);
  reset_->setCursor(Qt::PointingHandCursor);
  reset_->setStyleSheet(QStringLiteral("QPushButton { color: #0a84ff; border: none; padding: 0 4px; }"));
  advanced_->addHeaderAccessory(reset_);
  // Prediction runs from 0 to 200 in steps of 5 and is shown as whole milliseconds.
  prediction_ = new ValueSlider(0, 200, 5, [](double v) { return QString::number(qint64(v)) + " ms"; }, 58, this);
  smoothing_ = new ValueSlider(0, 1, 0.05, [](double v) { return QString::asprintf("%.2f", v); }, 70, this);
  predictRot_ = new QCheckBox(this);
  horizon_ = new QLabel(this);
  horizon_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  horizon_->setStyleSheet(QStringLiteral("color: #6e6e73;"));
  advanced_->addRow(QStringLiteral("Prediction"), prediction_);
  advanced_->addRow(QStringLiteral("Smoothing"), smoothing_);
  advanced_->addRow(QStringLiteral("Predict rotation"), predictRot_);
  advanced_->addRow(QStringLiteral("Total horizon"), horizon_);
  advanced_->setFooter(QStringLiteral(
      "Prediction is how far past the engine's own hold the hand pose is extrapolated; Total horizon adds that "
      "measured hold. Smoothing eases off when the hand's velocity changes sharply, so raising it settles the "
      "tremor that prediction adds to steady movement without softening a throw."));
  layout->addWidget(advanced_);
  layout->addStretch(1);

  connect(input_, &QComboBox::activated, this, [this] {
    const int mode = input_->currentData().toInt();
    config_->edit([mode](KestSettings& s) { s.inputMode = mode; });
    // Choosing the unavailable entry stores mode 0 instead, so the setting never keeps value 2;
    // both edits happen before the save.
    if (mode == kSurrealTouch) config_->edit([](KestSettings& s) { s.inputMode = 0; });
    config_->save();
  });
  connect(tracking_, &SegmentedPicker::activated, this, [this](int index) {
    // An index outside kProfiles yields an empty profile name through QStringList::value.
    config_->edit([index](KestSettings& s) { s.ctrlProfile = kProfiles.value(index); });
    config_->applyPreset();
  });
  // Reset calls the same applyPreset() that choosing a profile does.
  connect(reset_, &QPushButton::clicked, config_, &KestConfig::applyPreset);
  connect(prediction_, &ValueSlider::valueChanged, this, [this](double v) {
    config_->edit([v](KestSettings& s) { s.ctrlDownstreamMs = v; });
    config_->save();
  });
  connect(smoothing_, &ValueSlider::valueChanged, this, [this](double v) {
    // The stored smoothing is the slider's complement: a slider at 0.30 stores 0.70.
    config_->edit([v](KestSettings& s) { s.ctrlSmoothing = 1 - v; });
    config_->save();
  });
  connect(predictRot_, &QCheckBox::toggled, this, [this](bool on) {
    config_->edit([on](KestSettings& s) { s.ctrlPredictRot = on; });
    config_->save();
  });
  connect(config_, &KestConfig::changed, this, &ControllersPane::refresh);
  refresh();
}

void ControllersPane::refresh() {
  const KestSettings& s = config_->values();
  selectValue(input_, s.inputMode);
  inputSection_->setFooter(
      s.inputMode == 1
          ? QStringLiteral("Hand tracking runs natively on the headset — no controllers needed. All ten fingers, "
                           "with pinch (thumb to index) as grab. Applies instantly; the headset brings hands up "
                           "on the next frame.")
          : QStringLiteral("PSVR2 Sense controllers give full 6DOF natively. Surreal Touch is coming: its spatial "
                           "pose is computed by the maker's Windows software, which we are still working "
                           "around. Applies instantly."));
  tracking_->setCurrentIndex(kProfiles.indexOf(s.ctrlProfile));
  // Tuning is disabled, not hidden, while hand tracking is selected.
  tuning_->setEnabled(s.inputMode != 1);
  tuning_->setFooter(tuningFooter(s.ctrlProfile));
  // Reset shows only while ctrlMatchesPreset() is false.
  reset_->setVisible(!config_->ctrlMatchesPreset());
  prediction_->setValue(s.ctrlDownstreamMs);
  smoothing_->setValue(1 - s.ctrlSmoothing);
  {
    // Blocking toggled keeps this programmatic update from editing and saving the config again.
    const QSignalBlocker block(predictRot_);
    predictRot_->setChecked(s.ctrlPredictRot);
  }
  // Truncates the prediction and adds a fixed 18 ms: 57.9 ms shows as ≈ 75 ms.
  horizon_->setText(QStringLiteral("≈ ") + QString::number(qint64(std::trunc(s.ctrlDownstreamMs)) + 18) +
                    QStringLiteral(" ms"));
}
