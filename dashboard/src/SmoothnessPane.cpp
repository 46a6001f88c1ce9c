/*
 * Builds the reprojection and frame-pacing controls and keeps them in step with KestConfig both
 * ways. Each user action edits one setting and saves at once, while every config change runs
 * refresh(), which sets the pickers without emitting and swaps the reprojection footer for the
 * chosen mode.
 */
#include "SmoothnessPane.h"

#include <QVBoxLayout>

#include "FormSection.h"
#include "KestConfig.h"
#include "SegmentedPicker.h"
#include "ValueSlider.h"

SmoothnessPane::SmoothnessPane(KestConfig* config, QWidget* parent) : QWidget(parent), config_(config) {
  auto* layout = new QVBoxLayout(this);

  reprojection_ = new FormSection(QStringLiteral("Reprojection"), this);
  correction_ = new SegmentedPicker({QStringLiteral("Flat plane"), QStringLiteral("Per-pixel")}, this);
  // Range 0 to 4 in 0.25 steps; 0 shows as "Off" and other values as metres with two decimals, so
  // 1.5 shows "1.50 m".
  plane_ = new ValueSlider(0, 4, 0.25,
                           [](double v) { return v == 0 ? QStringLiteral("Off") : QString::asprintf("%.2f m", v); },
                           70, this);
  reprojection_->addRow(QStringLiteral("Correction"), correction_);
  reprojection_->addRow(QStringLiteral("Plane distance"), plane_);
  layout->addWidget(reprojection_);

  auto* pacing = new FormSection(QStringLiteral("Frame pacing"), this);
  pacing_ = new SegmentedPicker({QStringLiteral("Freshest (LATEST)"), QStringLiteral("Smoothest (FIFO)")}, this);
  pacing->addRow(QStringLiteral("Frame pacing"), pacing_);
  pacing->setFooter(QStringLiteral(
      "The decoder hands frames over slightly unevenly, so now and then two are ready at once. Freshest shows "
      "the newer one and discards the other — lowest latency, but the motion skips a step. Smoothest shows "
      "both, one after the other — no skip, at up to 11 ms more delay. Applies instantly; config key "
      "`dequeue_fifo`."));
  layout->addWidget(pacing);
  layout->addStretch(1);

  connect(correction_, &SegmentedPicker::activated, this, [this](int index) {
    // Index 1 is "Per-pixel", so the label order must match the meaning of the flag.
    config_->edit([index](KestSettings& s) { s.posTimewarp = index == 1; });
    // Saved on every action, so no separate apply step exists.
    config_->save();
  });
  connect(plane_, &ValueSlider::valueChanged, this, [this](double v) {
    config_->edit([v](KestSettings& s) { s.planeM = v; });
    config_->save();
  });
  connect(pacing_, &SegmentedPicker::activated, this, [this](int index) {
    // Index 1 is "Smoothest (FIFO)", which sets dequeueFifo.
    config_->edit([index](KestSettings& s) { s.dequeueFifo = index == 1; });
    config_->save();
  });
  // SegmentedPicker::setCurrentIndex() emits nothing, so refreshing the pickers does not lead back
  // into another save.
  connect(config_, &KestConfig::changed, this, &SmoothnessPane::refresh);
  // Fills the controls from the current values before any change arrives.
  refresh();
}

void SmoothnessPane::refresh() {
  const KestSettings& s = config_->values();
  correction_->setCurrentIndex(s.posTimewarp ? 1 : 0);
  plane_->setValue(s.planeM);
  // The plane distance is editable only while the flat plane is chosen.
  plane_->setEnabled(!s.posTimewarp);
  pacing_->setCurrentIndex(s.dequeueFifo ? 1 : 0);
  reprojection_->setFooter(
      s.posTimewarp
          ? QStringLiteral("Per-pixel uses the streamed depth map, so near and far objects shift by different "
                           "amounts — correct for a scene holding both. The cost is at edges, where the coarse "
                           "depth smears geometry during turns. This is the mode worth trying on a tabletop or "
                           "anything with close objects.")
          : QStringLiteral("The flat plane treats the whole frame as one distance and tracks the scene's median "
                           "depth automatically. Chosen as the default because per-pixel's edge smearing "
                           "outweighed its benefit on ordinary scenes. Both apply instantly — switch while moving "
                           "to compare."));
}
