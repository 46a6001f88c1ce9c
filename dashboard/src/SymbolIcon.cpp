/*
 * Draws each named symbol with QPainter into a transparent square pixmap, scaling every coordinate
 * by the side length so one shape works at any size. drawSymbol picks the shape by exact name.
 * Some shapes are strokes and fills, some are a bold text glyph drawn through drawGlyph, and two
 * are a filled circle with a white glyph drawn through drawBadge. An unmatched name falls back to
 * a circle outline. icon bundles four pixmap sizes into one QIcon, so Qt can pick the nearest size
 * wherever it is shown.
 */
#include "SymbolIcon.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// The glyph height is scale times the rect height, at least 1 pixel; a 16 px rect at the default
// 0.8 gives a 12 px font.
void drawGlyph(QPainter& p, const QRectF& r, const QString& text, const QColor& color, double scale = 0.8) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(qMax(1, int(r.height() * scale)));
  font.setBold(true);
  p.setFont(font);
  p.setPen(color);
  p.drawText(r, Qt::AlignCenter, text);
}

void drawBadge(QPainter& p, const QRectF& r, const QString& text, const QColor& color) {
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  // Inset by 1 px so the antialiased edge is not clipped at the pixmap border.
  p.drawEllipse(r.adjusted(1, 1, -1, -1));
  drawGlyph(p, r, text, Qt::white, 0.62);
}

void drawSymbol(QPainter& p, const QString& name, const QRectF& r, const QColor& color) {
  const double s = r.width();
  // The stroke width is a twelfth of the side with a 1 px minimum, so 16 px gives 1.33 and 64 px
  // gives 5.33.
  QPen pen(color, qMax(1.0, s / 12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const QPointF c = r.center();
  if (name == QLatin1String("antenna.radiowaves.left.and.right")) {
    p.setBrush(color);
    p.drawEllipse(c, s / 10, s / 10);
    p.setBrush(Qt::NoBrush);
    // Draws two concentric arc pairs at 25% and 42% of the side. Angles are in sixteenths of a
    // degree, so 135*16 means 135°, and each arc spans 90° on the left, mirrored on the right.
    for (double k : {0.25, 0.42}) {
      QRectF arc(c.x() - s * k, c.y() - s * k, 2 * s * k, 2 * s * k);
      p.drawArc(arc, 135 * 16, 90 * 16);
      p.drawArc(arc, -45 * 16, 90 * 16);
    }
  } else if (name == QLatin1String("waveform.path.ecg")) {
    QPolygonF line;
    const double y = c.y();
    line << QPointF(r.left() + s * 0.08, y) << QPointF(r.left() + s * 0.3, y)
         << QPointF(r.left() + s * 0.4, y - s * 0.3) << QPointF(r.left() + s * 0.55, y + s * 0.3)
         << QPointF(r.left() + s * 0.65, y) << QPointF(r.left() + s * 0.92, y);
    p.drawPolyline(line);
  } else if (name == QLatin1String("gamecontroller")) {
    p.drawRoundedRect(QRectF(r.left() + s * 0.1, c.y() - s * 0.22, s * 0.8, s * 0.44), s * 0.2, s * 0.2);
    p.drawLine(QPointF(c.x() - s * 0.28, c.y()), QPointF(c.x() - s * 0.14, c.y()));
    p.drawLine(QPointF(c.x() - s * 0.21, c.y() - s * 0.07), QPointF(c.x() - s * 0.21, c.y() + s * 0.07));
    p.setBrush(color);
    p.drawEllipse(QPointF(c.x() + s * 0.2, c.y()), s * 0.04, s * 0.04);
  } else if (name == QLatin1String("puzzlepiece.extension")) {
    QPainterPath path;
    path.addRoundedRect(QRectF(r.left() + s * 0.18, r.top() + s * 0.3, s * 0.55, s * 0.55), s * 0.06, s * 0.06);
    path.addEllipse(QPointF(r.left() + s * 0.455, r.top() + s * 0.25), s * 0.1, s * 0.1);
    path.addEllipse(QPointF(r.left() + s * 0.78, r.top() + s * 0.575), s * 0.1, s * 0.1);
    // simplified merges the square and the two circles into one outline, so their overlaps are not
    // stroked inside.
    p.drawPath(path.simplified());
  } else if (name == QLatin1String("flask")) {
    drawGlyph(p, r, QString(QChar(0x2697)), color);
  } else if (name == QLatin1String("chart.bar.xaxis")) {
    p.drawLine(QPointF(r.left() + s * 0.12, r.bottom() - s * 0.15), QPointF(r.right() - s * 0.12, r.bottom() - s * 0.15));
    const double heights[] = {0.3, 0.55, 0.4};
    for (int i = 0; i < 3; ++i) {
      const double x = r.left() + s * (0.25 + 0.25 * i);
      p.drawLine(QPointF(x, r.bottom() - s * 0.25), QPointF(x, r.bottom() - s * (0.25 + heights[i])));
    }
  } else if (name == QLatin1String("info.circle")) {
    p.drawEllipse(r.adjusted(s * 0.1, s * 0.1, -s * 0.1, -s * 0.1));
    drawGlyph(p, r, QStringLiteral("i"), color, 0.5);
  } else if (name == QLatin1String("visionpro")) {
    QPainterPath body;
    body.addRoundedRect(QRectF(r.left() + s * 0.08, c.y() - s * 0.2, s * 0.84, s * 0.4), s * 0.2, s * 0.2);
    p.drawPath(body);
    p.drawEllipse(QPointF(c.x() - s * 0.18, c.y()), s * 0.1, s * 0.08);
    p.drawEllipse(QPointF(c.x() + s * 0.18, c.y()), s * 0.1, s * 0.08);
  } else if (name == QLatin1String("arrow.counterclockwise")) {
    drawGlyph(p, r, QString(QChar(0x21BA)), color);
  } else if (name == QLatin1String("ellipsis")) {
    p.setBrush(color);
    // The dots are filled with no outline and spaced a quarter of the side apart around the
    // centre.
    p.setPen(Qt::NoPen);
    for (int i = -1; i <= 1; ++i) p.drawEllipse(QPointF(c.x() + i * s * 0.25, c.y()), s * 0.07, s * 0.07);
  } else if (name == QLatin1String("exclamationmark.triangle.fill")) {
    QPolygonF triangle;
    triangle << QPointF(c.x(), r.top() + s * 0.08) << QPointF(r.right() - s * 0.05, r.bottom() - s * 0.1)
             << QPointF(r.left() + s * 0.05, r.bottom() - s * 0.1);
    p.setBrush(color);
    p.drawPolygon(triangle);
    // The glyph rect is shifted down by 15% of the side so the mark sits in the wider lower part
    // of the triangle.
    drawGlyph(p, r.adjusted(0, s * 0.15, 0, 0), QStringLiteral("!"), Qt::white, 0.5);
  } else if (name == QLatin1String("checkmark.circle.fill")) {
    drawBadge(p, r, QString(QChar(0x2713)), color);
  } else if (name == QLatin1String("xmark.circle.fill")) {
    drawBadge(p, r, QString(QChar(0x2715)), color);
  } else {
    // Fallback for any unknown name.
    p.drawEllipse(r.adjusted(s * 0.15, s * 0.15, -s * 0.15, -s * 0.15));
  }
}

}  // namespace

QPixmap SymbolIcon::pixmap(const QString& name, int size, const QColor& color) {
  QPixmap pixmap(size, size);
  // The fill with transparent is needed because a new QPixmap's contents are undefined.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  drawSymbol(painter, name, QRectF(0, 0, size, size), color);
  return pixmap;
}

QIcon SymbolIcon::icon(const QString& name, const QColor& color) {
  QIcon icon;
  // Each size is drawn separately, so strokes are laid out at that size rather than resampled.
  for (int size : {16, 22, 32, 64}) icon.addPixmap(pixmap(name, size, color));
  return icon;
}
