/*
 * A frameless, always-on-top splash widget that paints a rounded card with the brand logo centred
 * on it and fades the whole window's opacity in and out. fadeIn shows the window starting from
 * opacity 0. fadeOut animates from the current opacity down to 0, then emits faded() and closes.
 * Because the widget is set to delete on close, the splash is destroyed once fadeOut finishes.
 */
#include "SplashWindow.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>

#include "BrandLogo.h"

SplashWindow::SplashWindow(QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool) {
  // The translucent background lets the corners outside the rounded card stay see-through.
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedSize(460, 460);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // Centres the window on the primary screen: for the 460×460 widget, rect().center() is (229,
    // 229), which is subtracted from the screen's centre.
    move(screen->geometry().center() - rect().center());
  }
}

void SplashWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()).adjusted(10, 10, -10, -10), 44, 44);
  // The shadow is the same card shifted 3 px down and filled with translucent black, painted first
  // so the card covers most of it.
  painter.fillPath(card.translated(0, 3), QColor(0, 0, 0, 40));  // soft shadow
  painter.fillPath(card, QColor(0xf5, 0xf5, 0xf7));
  const QPixmap logo = BrandLogo::pixmap(260);
  painter.drawPixmap((width() - logo.width()) / 2, (height() - logo.height()) / 2, logo);
}

void SplashWindow::fadeIn(int durationMs) {
  setWindowOpacity(0);
  show();
  auto* animation = new QPropertyAnimation(this, "windowOpacity", this);
  animation->setDuration(durationMs);
  animation->setStartValue(0.0);
  animation->setEndValue(1.0);
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void SplashWindow::fadeOut(int durationMs) {
  auto* animation = new QPropertyAnimation(this, "windowOpacity", this);
  animation->setDuration(durationMs);
  // Starting from the current opacity lets a fade-out begun during a fade-in continue without a
  // jump.
  animation->setStartValue(windowOpacity());
  animation->setEndValue(0.0);
  connect(animation, &QPropertyAnimation::finished, this, [this] {
    emit faded();
    close();
  });
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}
