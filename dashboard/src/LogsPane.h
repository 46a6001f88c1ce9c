// The Logs pane: the health of the running stream over the last two
// minutes, read once a second from the runtime's statistics file. Four
// charts (delivered against target frame rate, encode and conversion times,
// bitrate, tracking rate and age), the latest figures as text, a plain
// empty state when nothing streams, and "Save diagnostics…".
#pragma once

#include <QMap>
#include <QString>
#include <QWidget>

#include <functional>

#include "StreamHealthHistory.h"
#include "StreamStatsReader.h"

class QChart;
class QLabel;
class QLineSeries;
class QPushButton;
class QStackedWidget;
class QTimer;

class LogsPane : public QWidget {
  Q_OBJECT

 public:
  using Clock = std::function<qint64()>;  // wall time in ms since 1970
  using SaveLocationChooser = std::function<QString()>;  // empty: cancelled

  // The user's statistics file, the wall clock and the process table.
  explicit LogsPane(QWidget* parent = nullptr);
  LogsPane(QString statsFile, Clock clock, StreamStatsReader::ProcessProbe processRuns, QWidget* parent = nullptr);

  // Reads the statistics file once (the timer does this every second).
  void poll();

  bool streaming() const { return streaming_; }
  QString headline() const;
  QString emptyStateText() const;
  QString latestText() const;
  // Series by key: delivered_fps, target_fps, encode_ms_p50, encode_ms_p95,
  // conversion_ms_p50, conversion_ms_p95, bitrate_mbps,
  // tracking_packets_per_s, tracking_age_ms.
  QLineSeries* series(const QString& key) const { return series_.value(key); }
  QStringList seriesKeys() const { return series_.keys(); }
  const StreamHealthHistory& history() const { return history_; }

  QPushButton* saveDiagnosticsButton() const { return save_; }
  void setSaveLocationChooser(SaveLocationChooser chooser) { chooseSaveLocation_ = std::move(chooser); }
  // The last "Save diagnostics…" outcome as shown under the button.
  QString saveResultText() const;

 private:
  void buildCharts(QWidget* page);
  void showHistory();
  void showNotStreaming();
  void rescaleAxes();
  void saveDiagnostics();

  QString statsFile_;
  Clock clock_;
  StreamStatsReader::ProcessProbe processRuns_;
  SaveLocationChooser chooseSaveLocation_;
  StreamHealthHistory history_;
  bool streaming_ = false;

  QLabel* headline_;
  QPushButton* save_;
  QLabel* saveResult_;
  QStackedWidget* pages_;
  QLabel* empty_;
  QLabel* latest_;
  QList<QChart*> charts_;
  QMap<QString, QLineSeries*> series_;
  QTimer* timer_;
};
