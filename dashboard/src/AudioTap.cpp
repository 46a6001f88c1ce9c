/*
 * Drives one capture at a time. start() opens a UDP socket to the given IPv4 address, then asks
 * PulseTap for a per-process or global capture. Its blocks arrive in onCapture(), which packetizes
 * and sends them and logs a peak level about once a second. stop() tears down the capture before
 * the socket, and requestPermissionEarly() runs a brief global warm-up capture to the loopback
 * address. Failures are logged and leave the tap stopped.
 */
#include "AudioTap.h"

#include <QCoreApplication>
#include <QTimer>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include "DashboardLog.h"
#include "quorvane/audio/pulse_tap.h"

using qv::audio::PulseTap;
using qv::audio::TapError;
using qv::audio::TapFormat;

AudioTap::AudioTap(QObject* parent) : QObject(parent) {}

AudioTap::~AudioTap() { stop(); }

bool AudioTap::isRunning() const { return capture_ && capture_->IsRunning(); }

bool AudioTap::openSocket(const QString& ip) {
  sockaddr_in dest{};
  dest.sin_family = AF_INET;
  dest.sin_port = htons(kPort);
  const QByteArray text = ip.toLatin1();
  // Only a dotted IPv4 address is accepted; names are not resolved, so a host name fails here.
  const bool parsed = inet_pton(AF_INET, text.constData(), &dest.sin_addr) == 1;
  if (parsed) sock_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (!parsed || sock_ < 0) {
    closeSocket();
    DashboardLog::write(QStringLiteral("UDP socket to %1:%2 failed").arg(ip).arg(kPort));
    return false;
  }
  dest_ = dest;
  return true;
}

void AudioTap::closeSocket() {
  if (sock_ >= 0) ::close(sock_);
  sock_ = -1;
}

void AudioTap::start(qint64 pid, const QString& ip, bool global) {
  // Bad arguments return without touching a capture that is already running.
  if (pid <= 0 || ip.isEmpty()) return;
  if (capture_) stop();
  // The socket comes first: samples start to flow as soon as the capture
  // stream is connected.
  if (!openSocket(ip)) return;

  auto onBlock = [this](const float* samples, size_t count, const TapFormat& format) {
    onCapture(samples, count, format);
  };
  TapError error = TapError::None;
  std::string detail;
  // The callback runs on the capture thread, not the Qt thread.
  capture_ = global ? PulseTap::Global(onBlock, &error, &detail)
                    : PulseTap::ForProcess(static_cast<pid_t>(pid), onBlock, &error, &detail);
  if (!capture_) {
    closeSocket();
    switch (error) {
      case TapError::ProcessNotPlaying:
        // The pid may stay silent for a while; say so once, not every poll.
        if (lastFailedPid_ != pid) {
          DashboardLog::write(QStringLiteral("pid %1 -> process object failed (editor gone?)").arg(pid));
        }
        // Other failures leave lastFailedPid_ as it was; only success resets it to 0, so a later
        // silence of the same pid is logged again.
        lastFailedPid_ = pid;
        break;
      case TapError::NoDefaultSink:
        DashboardLog::write(QStringLiteral("default output device UID unavailable"));
        break;
      case TapError::ServerUnreachable:
        DashboardLog::write(QStringLiteral("PulseAudio connection failed err=%1 — no sound server reachable")
                                .arg(QString::fromStdString(detail)));
        break;
      default:
        DashboardLog::write(QStringLiteral("monitor stream failed err=%1").arg(QString::fromStdString(detail)));
        break;
    }
    return;
  }
  lastFailedPid_ = 0;
  sampleRate_ = capture_->Format().sample_rate;
  channels_ = std::max<quint16>(capture_->Format().channels, 1);
  runningPid_ = pid;
  clientIp_ = ip;
  DashboardLog::write(QStringLiteral("tapping pid %1 -> %2:%3, %4 Hz %5 ch")
                          .arg(pid)
                          .arg(ip)
                          .arg(kPort)
                          .arg(sampleRate_)
                          .arg(channels_));
}

void AudioTap::onCapture(const float* samples, size_t count, const TapFormat& format) {
  // A block whose format reports zero channels is packetized with the channel count recorded at
  // start.
  const uint16_t channels = format.channels ? format.channels : channels_;
  const float peak = packetizer_.packetize(samples, count, channels, format.sample_rate,
                                           [this](const uint8_t* datagram, size_t bytes) {
                                             ::sendto(sock_, datagram, bytes, MSG_NOSIGNAL,
                                                      reinterpret_cast<const sockaddr*>(&dest_),
                                                      sizeof dest_);
                                           });
  windowPeak_ = std::max(windowPeak_, peak);
  const auto now = std::chrono::steady_clock::now();
  // The default time point means no line has been logged yet, so the first block logs at once;
  // after that each line covers the highest peak over just over a second.
  if (lastMeter_ == std::chrono::steady_clock::time_point{} || now - lastMeter_ > std::chrono::seconds(1)) {
    lastMeter_ = now;
    DashboardLog::write(QString::asprintf("level peak=%.4f (last 1s)", windowPeak_));
    windowPeak_ = 0;
  }
}

void AudioTap::stop() {
  // The capture thread is joined before the socket it sends on is closed.
  capture_.reset();
  closeSocket();
  if (runningPid_ != 0) DashboardLog::write(QStringLiteral("tap stopped (pid %1)").arg(runningPid_));
  runningPid_ = 0;
  clientIp_.clear();
}

void AudioTap::requestPermissionEarly() {
  if (isRunning()) return;
  const qint64 self = QCoreApplication::applicationPid();
  // The dashboard's own pid marks this tap as the warm-up, and samples go only to the local
  // machine.
  start(self, QStringLiteral("127.0.0.1"), true);
  if (!isRunning()) {
    DashboardLog::write(QStringLiteral("audio permission: warm-up did not start — see the line above"));
    return;
  }
  DashboardLog::write(
      QStringLiteral("audio permission: warm-up global capture started — prompt raised if not yet answered"));
  QTimer::singleShot(1500, this, [this, self] {
    // Only the warm-up is stopped: if another start() has replaced it by then, runningPid_ differs
    // and the newer tap keeps running.
    if (runningPid_ == self) stop();
  });
}
