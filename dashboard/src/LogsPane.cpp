/*
 * Polls the runtime's statistics file once a second and draws the stream's recent health as four
 * charts plus a block of text. Each poll reads one sample and asks StreamStatsReader::isLive,
 * using the injected clock and process probe, whether it is live. A live sample goes into
 * history_, and the charts and texts are redrawn from the whole history. A sample that is not live
 * clears the history, the lines and the texts and shows the empty page. The series are built once
 * in buildCharts and found again by their kSeries key through series_. The save button writes a
 * diagnostics archive to a path from a replaceable chooser and shows the outcome under it.
 */
#include "LogsPane.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPen>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

#include "DashboardPaths.h"
#include "DiagnosticsArchive.h"
#include "RuntimeStatusReader.h"

namespace {

// The enumerator values index both kChartTitles and charts_, and kChartCount sizes the title table
// and the chart loop.
enum ChartIndex { kFrameRate, kTimes, kBitrate, kTracking, kChartCount };

const char* const kChartTitles[kChartCount] = {"Frame rate (fps)", "Encode and conversion (ms)", "Bitrate (Mbps)",
                                               "Tracking"};

// One plotted line: value pulls its figure out of a sample, chart picks the chart it is drawn on,
// and rightAxis picks that chart's second vertical axis instead of its first.
struct SeriesLine {
  const char* key;
  const char* legend;
  ChartIndex chart;
  double (*value)(const StreamStatsSample&);
  const char* colour;
  bool dashed;
  bool rightAxis;  // the tracking chart's age in ms beside its packets per second
};

// The keys become both the series' object names and the keys of series_. Within a chart, the order
// here is the legend order.
const SeriesLine kSeries[] = {
    {"delivered_fps", "delivered", kFrameRate, [](const StreamStatsSample& s) { return s.deliveredFps; }, "#0a84ff",
     false, false},
    {"target_fps", "target", kFrameRate, [](const StreamStatsSample& s) { return s.targetFps; }, "#8e8e93", true,
     false},
    {"encode_ms_p50", "encode p50", kTimes, [](const StreamStatsSample& s) { return s.encodeP50; }, "#ff9f0a", false,
     false},
    {"encode_ms_p95", "encode p95", kTimes, [](const StreamStatsSample& s) { return s.encodeP95; }, "#ff9f0a", true,
     false},
    {"conversion_ms_p50", "conversion p50", kTimes, [](const StreamStatsSample& s) { return s.conversionP50; },
     "#30b0c7", false, false},
    {"conversion_ms_p95", "conversion p95", kTimes, [](const StreamStatsSample& s) { return s.conversionP95; },
     "#30b0c7", true, false},
    {"bitrate_mbps", "video", kBitrate, [](const StreamStatsSample& s) { return s.bitrateMbps; }, "#34c759", false,
     false},
    {"tracking_packets_per_s", "packets/s", kTracking,
     [](const StreamStatsSample& s) { return s.trackingPacketsPerS; }, "#af52de", false, false},
    {"tracking_age_ms", "newest sample's age at xrEndFrame (ms)", kTracking,
     [](const StreamStatsSample& s) { return s.trackingAgeMs; }, "#ff375f", false, true},
};

qint64 wallClockMs() { return QDateTime::currentMSecsSinceEpoch(); }

// With 5 ticks an axis from 0 to top has 4 equal steps, which tickDecimals relies on.
constexpr int kValueTicks = 5;

// An axis top a little above the largest value, on a number whose quarters
// are round.
double axisTop(double largest) {
  // Zero, negative and NaN maxima all fail this test and give an axis of 0 to 1.
  if (!(largest > 0)) return 1.0;
  // Example: largest 87 gives padded 100.05 and magnitude 100. The 1.0 step (100) falls short, so
  // 120 is returned, with quarters of 30. Largest 40 gives padded 46 and returns 50.
  const double padded = largest * 1.15;
  const double magnitude = std::pow(10.0, std::floor(std::log10(padded)));
  for (double m : {1.0, 1.2, 1.6, 2.0, 2.4, 3.0, 4.0, 5.0, 6.0, 8.0}) {
    if (m * magnitude >= padded) return m * magnitude;
  }
  // Reached only when padded lies above 8 × magnitude. For example, padded 9 returns 10.
  return 10.0 * magnitude;
}

// The fewest decimals that show every tick of an axis from 0 to top exactly.
int tickDecimals(double top) {
  // Example: top 50 gives a step of 12.5. That is not whole at 0 decimals but is 125 at 1, so 1 is
  // returned. Top 120 gives a step of 30 and returns 0.
  const double step = top / (kValueTicks - 1);
  for (int d = 0; d < 3; ++d) {
    const double scaled = step * std::pow(10.0, d);
    // The tolerance absorbs floating error, so a step of 0.3 scaled to 2.9999999999999996 still
    // counts as whole.
    if (std::fabs(scaled - std::round(scaled)) < 1e-6) return d;
  }
  // Steps finer than a thousandth are capped at 3 decimals and may then show rounded.
  return 3;
}

// Every axis starts with whole-number labels. rescaleAxes later replaces the format of the
// vertical axes, while the seconds axis keeps it.
QValueAxis* valueAxis(const QString& title, int ticks) {
  auto* axis = new QValueAxis;
  axis->setTitleText(title);
  axis->setTickCount(ticks);
  axis->setLabelFormat(QStringLiteral("%.0f"));
  QFont font = axis->labelsFont();
  font.setPixelSize(10);
  axis->setLabelsFont(font);
  QFont titleFont = axis->titleFont();
  titleFont.setPixelSize(10);
  axis->setTitleFont(titleFont);
  return axis;
}

}  // namespace

LogsPane::LogsPane(QWidget* parent)
    : LogsPane(DashboardPaths::streamStatsFile(), &wallClockMs, &RuntimeStatusReader::processRuns, parent) {}

// The statistics path, clock and process probe are injected, so polling depends only on these
// three. The default chooser opens a save dialog, and setSaveLocationChooser can replace it.
LogsPane::LogsPane(QString statsFile, Clock clock, StreamStatsReader::ProcessProbe processRuns, QWidget* parent)
    : QWidget(parent),
      statsFile_(std::move(statsFile)),
      clock_(std::move(clock)),
      processRuns_(std::move(processRuns)),
      chooseSaveLocation_([this] {
        // The dialog returns an empty string when cancelled, which saveDiagnostics treats as "do
        // nothing".
        return QFileDialog::getSaveFileName(this, QStringLiteral("Save diagnostics"), DiagnosticsArchive::defaultPath(),
                                            QStringLiteral("Archives (*.tar)"));
      }) {
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  headline_ = new QLabel(this);
  QFont headlineFont = headline_->font();
  headlineFont.setPixelSize(14);
  headlineFont.setWeight(QFont::DemiBold);
  headline_->setFont(headlineFont);
  save_ = new QPushButton(QStringLiteral("Save diagnostics…"), this);
  save_->setToolTip(QStringLiteral(
      "One archive with the logs, config.json, the status and statistics files and the versions, to attach to a "
      "bug report."));
  top->addWidget(headline_);
  top->addStretch(1);
  top->addWidget(save_);
  layout->addLayout(top);
  saveResult_ = new QLabel(this);
  saveResult_->setStyleSheet(QStringLiteral("color: #6e6e73;"));
  saveResult_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The label stays hidden until the first save attempt; saveResultText reports nothing while it
  // is hidden.
  saveResult_->hide();
  layout->addWidget(saveResult_);

  // The empty label must be added first and the charts page second, because showHistory switches
  // pages by index 1.
  pages_ = new QStackedWidget(this);
  empty_ = new QLabel(QStringLiteral("Nothing is streaming. Charts of frame rate, encode time, bitrate and tracking "
                                     "appear here while a VR app streams to the headset."),
                      pages_);
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setWordWrap(true);
  empty_->setStyleSheet(QStringLiteral("color: #6e6e73; font-size: 14px;"));
  pages_->addWidget(empty_);
  auto* chartsPage = new QWidget(pages_);
  buildCharts(chartsPage);
  pages_->addWidget(chartsPage);
  layout->addWidget(pages_, 1);

  connect(save_, &QPushButton::clicked, this, &LogsPane::saveDiagnostics);
  timer_ = new QTimer(this);
  timer_->setInterval(1000);
  connect(timer_, &QTimer::timeout, this, &LogsPane::poll);
  timer_->start();
  // The first poll runs at once, so the right page shows without waiting a second for the timer.
  poll();
}

void LogsPane::buildCharts(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* grid = new QGridLayout;
  for (int c = 0; c < kChartCount; ++c) {
    auto* chart = new QChart;
    chart->setTitle(QString::fromUtf8(kChartTitles[c]));
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->legend()->setAlignment(Qt::AlignBottom);
    QFont legendFont = chart->legend()->font();
    legendFont.setPixelSize(10);
    chart->legend()->setFont(legendFont);
    auto* x = valueAxis(QStringLiteral("seconds"), 7);
    // The x axis runs from minus the history span in seconds up to 0.
    x->setRange(-StreamHealthHistory::kSpanMs / 1000.0, 0);
    chart->addAxis(x, Qt::AlignBottom);
    // The left axis is added before the tracking chart's right axis. buildCharts relies on this
    // order when it picks vertical axis 0 or 1.
    chart->addAxis(valueAxis(c == kTracking ? QStringLiteral("packets/s") : QString(), kValueTicks), Qt::AlignLeft);
    if (c == kTracking) chart->addAxis(valueAxis(QStringLiteral("ms"), kValueTicks), Qt::AlignRight);
    auto* view = new QChartView(chart, page);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(260, 190);
    // Fills a 2×2 grid row by row: frame rate and times on top, bitrate and tracking below.
    grid->addWidget(view, c / 2, c % 2);
    charts_ << chart;
  }
  for (const SeriesLine& line_style : kSeries) {
    auto* line = new QLineSeries;
    line->setObjectName(QString::fromLatin1(line_style.key));
    line->setName(QString::fromUtf8(line_style.legend));
    QPen pen(QColor(QString::fromLatin1(line_style.colour)));
    pen.setWidthF(2.0);
    if (line_style.dashed) pen.setStyle(Qt::DashLine);
    line->setPen(pen);
    QChart* chart = charts_[line_style.chart];
    // A series has to be added to its chart before it can attach to that chart's axes.
    chart->addSeries(line);
    line->attachAxis(chart->axes(Qt::Horizontal).first());
    // Only tracking_age_ms asks for the right axis, and it belongs to the tracking chart, the one
    // chart given a second vertical axis.
    line->attachAxis(chart->axes(Qt::Vertical).value(line_style.rightAxis ? 1 : 0));
    series_.insert(QString::fromLatin1(line_style.key), line);
  }
  layout->addLayout(grid, 1);
  latest_ = new QLabel(page);
  latest_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPixelSize(11);
  latest_->setFont(mono);
  layout->addWidget(latest_);
}

void LogsPane::poll() {
  const StreamStatsSample sample = StreamStatsReader::read(statsFile_);
  // While the stream is not live, showNotStreaming repeats on every poll and keeps the empty page
  // up.
  if (!StreamStatsReader::isLive(sample, clock_(), processRuns_)) {
    showNotStreaming();
    return;
  }
  const bool wasStreaming = streaming_;
  streaming_ = true;
  // Redraws when add returns true, and also on the first live poll after a pause even if add
  // returned false. This way the charts page comes back without waiting for another sample.
  if (history_.add(sample) || !wasStreaming) showHistory();
}

void LogsPane::showNotStreaming() {
  streaming_ = false;
  // Clearing the history means a later stream starts its lines afresh rather than joining onto the
  // old ones.
  history_.clear();
  for (QLineSeries* line : series_) line->clear();
  latest_->clear();
  headline_->setText(QStringLiteral("Not streaming"));
  pages_->setCurrentWidget(empty_);
}

void LogsPane::showHistory() {
  // Every series is rebuilt from the whole history on each redraw, and replace swaps in all its
  // points at once.
  for (const SeriesLine& line_style : kSeries) {
    QList<QPointF> points;
    for (const StreamStatsSample& s : history_.samples()) {
      // Each point's x comes from the history's secondsBeforeNewest and its y from the line's
      // value function.
      points << QPointF(history_.secondsBeforeNewest(s), line_style.value(s));
    }
    series_.value(QString::fromLatin1(line_style.key))->replace(points);
  }
  rescaleAxes();
  const StreamStatsSample& s = history_.samples().last();
  // Example: 71.96 delivered against a target of 72 reads "Streaming · 72.0 of 72 fps".
  headline_->setText(QStringLiteral("Streaming · %1 of %2 fps").arg(s.deliveredFps, 0, 'f', 1).arg(s.targetFps, 0, 'f', 0));
  latest_->setText(latestText());
  pages_->setCurrentIndex(1);
}

// Scales each vertical axis to the largest y among only the series attached to it. This lets the
// tracking chart's packets/s and ms axes scale apart. Example: a largest value of 87 sets the
// range to 0–120 with "%.0f" labels.
void LogsPane::rescaleAxes() {
  for (QChart* chart : charts_) {
    for (QAbstractAxis* axis : chart->axes(Qt::Vertical)) {
      double largest = 0;
      for (QAbstractSeries* attached : chart->series()) {
        if (!attached->attachedAxes().contains(axis)) continue;
        // The cast holds because buildCharts adds only line series. Because largest starts at 0,
        // negative values never lower the top.
        for (const QPointF& p : static_cast<QLineSeries*>(attached)->points()) largest = std::max(largest, p.y());
      }
      auto* values = static_cast<QValueAxis*>(axis);
      const double top = axisTop(largest);
      values->setRange(0, top);
      values->setLabelFormat(QStringLiteral("%.%1f").arg(tickDecimals(top)));
    }
  }
}

QString LogsPane::headline() const { return headline_->text(); }

// Returns the empty-state text only while that page is on show, and an empty string while charts
// are shown.
QString LogsPane::emptyStateText() const { return pages_->currentWidget() == empty_ ? empty_->text() : QString(); }

QString LogsPane::latestText() const {
  // With no history the text is empty, matching the label cleared by showNotStreaming.
  if (history_.samples().isEmpty()) return {};
  const StreamStatsSample& s = history_.samples().last();
  // Formats with one decimal unless a count is given; the bitrate uses 2 and the target fps 0.
  const auto n = [](double v, int decimals = 1) { return QString::number(v, 'f', decimals); };
  // Each arg() call fills the lowest-numbered markers still left. The chain must therefore follow
  // %1 to %23 in order: two, then four single ones, six, five single ones, four, and the last two.
  return QStringLiteral(
             "Frames     %1 of %2 fps delivered · %3 submitted · %4 streamed · %5 replaced · pacing ×%6\n"
             "Times      encode p50 %7 / p95 %8 ms · conversion p50 %9 / p95 %10 ms · send p50 %11 / p95 %12 ms\n"
             "Video      %13 Mbps · %14 keyframes · %15 keyframe requests · %16 forced · refresh %17\n"
             "Tracking   %18 packets/s · newest %19 ms old at xrEndFrame · render pose %20 ms old at display · "
             "display estimate %21\n"
             "Side       %22 depth maps · %23 audio packets")
      .arg(n(s.deliveredFps), n(s.targetFps, 0))
      .arg(s.framesSubmitted)
      .arg(s.framesStreamed)
      .arg(s.framesReplaced)
      .arg(s.pacingMultiple)
      .arg(n(s.encodeP50), n(s.encodeP95), n(s.conversionP50), n(s.conversionP95), n(s.sendP50), n(s.sendP95))
      .arg(n(s.bitrateMbps, 2))
      .arg(s.keyframes)
      .arg(s.keyframeRequests)
      .arg(s.forcedKeyframes)
      .arg(s.refresh.isEmpty() ? QStringLiteral("n/a") : s.refresh)
      .arg(n(s.trackingPacketsPerS), n(s.trackingAgeMs), n(s.renderPoseAgeMs),
           s.displayEstimateMs > 0 ? n(s.displayEstimateMs) + QStringLiteral(" ms") : QStringLiteral("fixed horizon"))
      .arg(s.depthMapsSent)
      .arg(s.audioPacketsSent);
}

QString LogsPane::saveResultText() const { return saveResult_->isHidden() ? QString() : saveResult_->text(); }

void LogsPane::saveDiagnostics() {
  // A missing chooser counts the same as a cancelled one, and an empty path leaves the label as it
  // was.
  const QString path = chooseSaveLocation_ ? chooseSaveLocation_() : QString();
  if (path.isEmpty()) return;
  QString error;
  const QStringList written = DiagnosticsArchive::write(path, DiagnosticsArchive::current(), &error);
  // An empty list of written files is taken as failure and shown with the error text; otherwise
  // the count of files written is shown.
  saveResult_->setText(written.isEmpty() ? QStringLiteral("Could not write %1: %2").arg(path, error)
                                         : QStringLiteral("Saved %1 files to %2").arg(written.size()).arg(path));
  saveResult_->show();
}
