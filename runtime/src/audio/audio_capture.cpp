#include "audio/audio_capture.h"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "audio/level_window.h"
#include "audio/sample_conversion.h"
#include "config/diag_log.h"
#include "quorvane/audio/pulse_tap.h"

namespace tavrel {
namespace {

using qv::audio::PulseTap;
using qv::audio::TapError;
using qv::audio::TapFormat;

constexpr const char* kTag = "kest-D91-audio";
// How often the tap checks that it still follows the process's playback stream.
constexpr auto kFollowPeriod = std::chrono::milliseconds(250);

int64_t SteadyClockNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The process-wide tap. The PulseAudio stream delivers on its own thread;
// the follower thread re-attaches the tap when the process's playback stream
// appears or is replaced. Only one PulseTap exists at a time, so the
// conversion buffer has a single user.
class SelfTap {
 public:
  ~SelfTap() { Stop(); }

  bool Start(KestAudioSink sink) {
    std::lock_guard lifecycle(lifecycle_mutex_);
    if (running_.load()) return true;
    if (!sink) return false;
    tap_.reset();  // left over when a previous start failed to make its thread
    sink_ = std::move(sink);

    TapError error = TapError::None;
    std::string detail;
    tap_ = Open(&error, &detail);
    if (!tap_ && error != TapError::ProcessNotPlaying) {
      ReportStartFailure(error, detail);
      sink_ = nullptr;
      return false;
    }
    if (tap_) {
      AnnounceFormat(tap_->Format());
    } else {
      kest::DiagLog(kTag, "self-tap waiting for the process to open a playback stream");
    }
    {
      std::lock_guard lock(follow_mutex_);
      stop_following_ = false;
    }
    follower_ = std::thread([this] { Follow(); });
    running_.store(true);
    return true;
  }

  void Stop() {
    std::lock_guard lifecycle(lifecycle_mutex_);
    if (follower_.joinable()) {
      {
        std::lock_guard lock(follow_mutex_);
        stop_following_ = true;
      }
      follow_cv_.notify_all();
      follower_.join();
    }
    tap_.reset();  // joins PulseAudio's thread: no block is delivered after this
    sink_ = nullptr;
    announced_.reset();
    running_.store(false);
  }

  bool Running() const { return running_.load(); }

  void SetClock(int64_t (*now_ns)()) { clock_.store(now_ns ? now_ns : &SteadyClockNs); }

 private:
  std::unique_ptr<PulseTap> Open(TapError* error, std::string* detail) {
    return PulseTap::ForProcess(
        getpid(), [this](const float* samples, size_t count, const TapFormat& format) { OnBlock(samples, count, format); },
        error, detail);
  }

  // The established texts name the macOS causes; the sound server's own
  // error text follows them, since on this system it names the real one.
  static void ReportStartFailure(TapError error, const std::string& detail) {
    const int code = static_cast<int>(error);
    const std::string server_text = detail.empty() ? std::string() : " (PulseAudio: " + detail + ")";
    switch (error) {
      case TapError::ServerUnreachable:
        kest::DiagLog(kTag, fmt::format("pid->process object failed err={}{}", code, server_text));
        break;
      case TapError::NoDefaultSink:
        kest::DiagLog(kTag, fmt::format("default output device failed err={}{}", code, server_text));
        break;
      default:
        kest::DiagLog(kTag, fmt::format("AudioHardwareCreateProcessTap failed err={} — likely the audio recording "
                                        "permission; System Settings > Privacy > Screen & System Audio Recording{}",
                                        code, server_text));
        break;
    }
  }

  // Written when the tap first attaches and when a later stream has another format.
  void AnnounceFormat(const TapFormat& format) {
    if (announced_ && announced_->sample_rate == format.sample_rate && announced_->channels == format.channels) return;
    announced_ = format;
    kest::DiagLog(kTag, fmt::format("self-tap running: {:.0f} Hz, {} ch, int16 on the wire",
                                    static_cast<double>(format.sample_rate), format.channels));
  }

  void Follow() {
    std::unique_lock lock(follow_mutex_);
    while (!follow_cv_.wait_for(lock, kFollowPeriod, [this] { return stop_following_; })) {
      lock.unlock();
      if (!tap_ || !tap_->IsRunning()) {
        tap_.reset();  // the old stream's thread ends before a new one starts
        tap_ = Open(nullptr, nullptr);
        if (tap_) AnnounceFormat(tap_->Format());
      }
      lock.lock();
    }
  }

  // PulseAudio's thread, once per delivered block.
  void OnBlock(const float* samples, size_t count, const TapFormat& format) {
    if (samples == nullptr || count == 0) return;
    const float peak = audio::ConvertToInt16(samples, count, conversion_);
    const uint16_t channels = format.channels;
    if (sink_) sink_(conversion_.data(), audio::FramesInBlock(count, channels), format.sample_rate, channels);

    std::optional<audio::AudioLevelWindow::Report> report = level_.Add(peak, clock_.load()());
    if (!report) return;
    kest::DiagLog("kest-D91d-audio",
                  fmt::format("level peak={:.4f} over {} callbacks (last 1s)", report->peak, report->callbacks));
    if (report->silence_warning) {
      kest::DiagLog("kest-D91e-audio",
                    "15s of pure silence from the tap — if the game IS playing sound on the Mac, the editor app lacks "
                    "the System Audio Recording permission (System Settings > Privacy & Security); terminal launches "
                    "borrow Terminal's grant, Finder launches need UnrealEditor.app added explicitly");
    }
  }

  std::mutex lifecycle_mutex_;
  std::atomic<bool> running_{false};
  KestAudioSink sink_;
  std::unique_ptr<PulseTap> tap_;  // Start, then the follower, then Stop after the join
  std::optional<TapFormat> announced_;

  std::mutex follow_mutex_;
  std::condition_variable follow_cv_;
  bool stop_following_ = false;
  std::thread follower_;

  std::vector<int16_t> conversion_;  // the audio thread's alone
  audio::AudioLevelWindow level_;    // process-wide: the silence warning is given once
  std::atomic<int64_t (*)()> clock_{&SteadyClockNs};
};

SelfTap& TheSelfTap() {
  static SelfTap tap;
  return tap;
}

}  // namespace

bool KestAudioCaptureStart(KestAudioSink sink) {
  try {
    return TheSelfTap().Start(std::move(sink));
  } catch (...) {
    return false;  // a thread that cannot be started leaves the session without audio
  }
}

void KestAudioCaptureStop() { TheSelfTap().Stop(); }

bool KestAudioCaptureRunning() { return TheSelfTap().Running(); }

void KestAudioCaptureSetClock(int64_t (*now_ns)()) { TheSelfTap().SetClock(now_ns); }

}  // namespace tavrel
