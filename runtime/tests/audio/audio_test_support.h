// Helpers for the audio capture tests: a tone played by a thread of this
// process, a listener on the headset's audio port, and the diagnostics log.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tavrel::testing {

// Plays a sine on both channels through PulseAudio from a thread of this
// process until destroyed; amplitude 0 plays digital silence.
class ToneThread {
 public:
  ToneThread(double frequency, double amplitude);
  ~ToneThread();
  ToneThread(const ToneThread&) = delete;
  ToneThread& operator=(const ToneThread&) = delete;
  // False when the playback stream could not be opened.
  bool WaitUntilPlaying();

 private:
  void Play();
  double frequency_;
  double amplitude_;
  std::atomic<bool> stop_{false};
  std::atomic<int> state_{0};  // 0 starting, 1 playing, -1 failed
  std::thread thread_;
};

// AudioPacket datagrams received on 127.0.0.1:9949.
class AudioPortListener {
 public:
  AudioPortListener();
  ~AudioPortListener();
  AudioPortListener(const AudioPortListener&) = delete;
  AudioPortListener& operator=(const AudioPortListener&) = delete;
  bool Bound() const { return fd_ >= 0; }

  struct Capture {
    std::vector<double> left;  // left-channel samples scaled to [-1, 1]
    uint32_t sample_rate = 0;
    uint16_t channels = 0;
    size_t packets = 0;
    size_t bad_packets = 0;
    size_t largest_frames = 0;
  };
  // Receives until frames frames arrived or the time limit passed.
  Capture Receive(size_t frames, std::chrono::milliseconds limit);
  void Drain();

 private:
  int fd_ = -1;
};

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// The lines of runtime.log that contain text.
std::vector<std::string> DiagLines(const std::string& text);
void ClearDiagLog();
// The peaks of the level lines written so far.
std::vector<double> LevelPeaks();
// True when a level line reports a peak within tolerance of peak.
bool HasLevelLineNear(double peak, double tolerance);

}  // namespace tavrel::testing
