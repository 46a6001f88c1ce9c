// Copies what one process plays (or, for the start-up warm-up, what the
// whole machine plays) and sends it to the headset as audio datagrams on
// UDP port 9949. Playback on this machine is not disturbed.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <netinet/in.h>

#include "AudioPacketizer.h"
#include "AudioTapInterface.h"

namespace qv::audio {
class PulseTap;
struct TapFormat;
}

class AudioTap : public QObject, public AudioTapInterface {
  Q_OBJECT

 public:
  static constexpr quint16 kPort = 9949;

  explicit AudioTap(QObject* parent = nullptr);
  ~AudioTap() override;

  void start(qint64 pid, const QString& ip, bool global) override;
  void stop() override;
  void requestPermissionEarly() override;
  // True while a capture delivers; false once the tapped process closed its
  // playback stream or the sound server went away.
  bool isRunning() const override;
  qint64 runningPid() const override { return runningPid_; }
  QString clientIp() const override { return clientIp_; }

  quint32 sampleRate() const { return sampleRate_; }
  quint16 channels() const { return channels_; }
  uint16_t nextSequence() const { return packetizer_.nextSequence(); }

 private:
  void onCapture(const float* samples, size_t count, const qv::audio::TapFormat& format);
  bool openSocket(const QString& ip);
  void closeSocket();

  std::unique_ptr<qv::audio::PulseTap> capture_;
  qint64 runningPid_ = 0;
  QString clientIp_;
  int sock_ = -1;
  sockaddr_in dest_{};
  AudioPacketizer packetizer_;
  quint32 sampleRate_ = 48000;
  quint16 channels_ = 2;
  // Touched only by the capture thread while a capture runs.
  float windowPeak_ = 0;
  std::chrono::steady_clock::time_point lastMeter_{};
  qint64 lastFailedPid_ = 0;  // the "process object failed" line is logged once per pid
};
