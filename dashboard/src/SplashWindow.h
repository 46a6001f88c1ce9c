// The launch splash: the logo on a rounded card, floating, faded in and out.
#pragma once

#include <QWidget>

class SplashWindow : public QWidget {
  Q_OBJECT

 public:
  explicit SplashWindow(QWidget* parent = nullptr);

  void fadeIn(int durationMs);
  // Fades out, then emits faded() and closes.
  void fadeOut(int durationMs);

 signals:
  void faded();

 protected:
  void paintEvent(QPaintEvent* event) override;
};
