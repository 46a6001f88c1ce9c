/*
 * Maps the runtime controller's published values to a status sentence, a dot kind with its colour,
 * and the activation button label. An inactive runtime takes precedence over everything, then an
 * empty app name, then the streaming flag.
 */
#include "StatusPresentation.h"

QString StatusPresentation::text(bool runtimeActive, const QString& appName, bool streaming) {
  if (!runtimeActive) return QStringLiteral("Runtime inactive");
  if (appName.isEmpty()) return QStringLiteral("Waiting for a VR app");
  return appName + (streaming ? QStringLiteral(" · streaming") : QStringLiteral(" · headset not connected"));
}

StatusPresentation::Dot StatusPresentation::dot(bool runtimeActive, bool streaming) {
  if (!runtimeActive) return Dot::Secondary;
  return streaming ? Dot::Green : Dot::Orange;
}

QColor StatusPresentation::color(Dot dot) {
  switch (dot) {
    case Dot::Green: return QColor(0x34, 0xc7, 0x59);
    case Dot::Orange: return QColor(0xff, 0x95, 0x00);
    // Secondary, and any other value, share the neutral colour.
    default: return QColor(0x8e, 0x8e, 0x93);
  }
}

QString StatusPresentation::activationButtonText(bool runtimeActive) {
  return runtimeActive ? QStringLiteral("Deactivate") : QStringLiteral("Activate");
}
