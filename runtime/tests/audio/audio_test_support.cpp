/*
 * Gives the audio tests a PulseAudio tone source, a UDP listener that decodes audio packets sent
 * to the loopback audio port, a polling wait, and readers for the diagnostics log. ToneThread
 * starts its playback thread from the constructor and reports the stream's status through state_,
 * which WaitUntilPlaying polls with WaitFor. Its destructor sets stop_ and joins, so the loop ends
 * after the block being written. AudioPortListener binds in its constructor, and Bound reports
 * whether that worked. Receive parses each datagram and collects left-channel samples, while Drain
 * throws away whatever is queued. LevelPeaks builds on DiagLines, and HasLevelLineNear builds on
 * LevelPeaks.
 */
#include "audio_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pulse/simple.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <span>

#include "config/diag_log.h"
#include "protocol/audio_packet.h"

namespace tavrel::testing {

// thread_ is declared after every other member, so frequency_, amplitude_, stop_ and state_ are
// set before Play starts on the new thread.
ToneThread::ToneThread(double frequency, double amplitude)
    : frequency_(frequency), amplitude_(amplitude), thread_([this] { Play(); }) {}

ToneThread::~ToneThread() {
  stop_ = true;
  thread_.join();
}

bool ToneThread::WaitUntilPlaying() {
  // After 10 s with no result, state_ is still 0 and the call returns false.
  WaitFor([&] { return state_.load() != 0; }, std::chrono::seconds(10));
  return state_.load() == 1;
}

void ToneThread::Play() {
  pa_sample_spec format{PA_SAMPLE_FLOAT32LE, 48000, 2};
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  // 48000 / 20 = 2400 frames, times 2 channels times 4 bytes, gives 19200 bytes of float stereo.
  // The fields set to -1 leave those values to the server.
  attr.tlength = 48000 / 20 * 2 * sizeof(float);  // 50 ms ahead
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  int error = 0;
  pa_simple* out = pa_simple_new(nullptr, "runtime audio test", PA_STREAM_PLAYBACK, nullptr, "tone", &format,
                                 nullptr, &attr, &error);
  if (!out) {
    state_ = -1;
    return;
  }
  state_ = 1;
  constexpr size_t kBlock = 480;  // 10 ms
  std::vector<float> samples(kBlock * 2);
  double phase = 0;
  // Phase advance per frame, for example 2π·440/48000 ≈ 0.0576 rad for a 440 Hz tone.
  const double step = 2 * M_PI * frequency_ / format.rate;
  while (!stop_) {
    for (size_t i = 0; i < kBlock; ++i) {
      const float value = static_cast<float>(amplitude_ * std::sin(phase));
      samples[2 * i] = value;
      samples[2 * i + 1] = value;
      // Wrapping keeps the phase in [0, 2π), so its precision does not drift as playback goes on.
      phase = std::fmod(phase + step, 2 * M_PI);
    }
    // A failed write ends playback, but the stream is still freed below.
    if (pa_simple_write(out, samples.data(), samples.size() * sizeof(float), &error) < 0) break;
  }
  pa_simple_free(out);
}

AudioPortListener::AudioPortListener() {
  fd_ = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd_ < 0) return;
  int reuse = 1;
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  // The 100 ms receive timeout lets Receive check its deadline again even when no datagram
  // arrives.
  timeval timeout{0, 100'000};
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  int buffer = 4 << 20;
  setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(tavsrv::protocol::kAudioPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // If bind fails, fd_ is left at -1, so Bound returns false.
  if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
    close(fd_);
    fd_ = -1;
  }
}

AudioPortListener::~AudioPortListener() {
  if (fd_ >= 0) close(fd_);
}

AudioPortListener::Capture AudioPortListener::Receive(size_t frames, std::chrono::milliseconds limit) {
  Capture capture;
  const auto end = std::chrono::steady_clock::now() + limit;
  std::vector<uint8_t> datagram(65536);
  while (capture.left.size() < frames && std::chrono::steady_clock::now() < end) {
    const ssize_t n = recv(fd_, datagram.data(), datagram.size(), 0);
    // A timeout or error from recv just goes back to the loop condition, which checks the
    // deadline.
    if (n <= 0) continue;
    auto packet = tavsrv::protocol::parse_audio_packet(std::span<const uint8_t>(datagram.data(), size_t(n)));
    if (!packet) {
      ++capture.bad_packets;
      continue;
    }
    ++capture.packets;
    // Rate and channel count come from the most recent good packet.
    capture.sample_rate = packet->header.sample_rate;
    capture.channels = packet->header.channels;
    capture.largest_frames = std::max<size_t>(capture.largest_frames, packet->header.frames);
    for (uint32_t f = 0; f < packet->header.frames; ++f) {
      int16_t value = 0;
      // Each frame is channels × 2 bytes wide, and its first int16 is the left sample. For stereo,
      // frame 3 starts at byte 12.
      std::memcpy(&value, packet->sample_bytes.data() + size_t{f} * packet->header.channels * 2, 2);
      // Dividing by 32767 maps 32767 to 1.0 and -32768 to just below -1.
      capture.left.push_back(value / 32767.0);
    }
  }
  return capture;
}

void AudioPortListener::Drain() {
  uint8_t byte[65536];
  // MSG_DONTWAIT makes recv return at once when the queue is empty, which ends the loop.
  while (recv(fd_, byte, sizeof byte, MSG_DONTWAIT) > 0) {
  }
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last check after the deadline, so a condition that became true during the final sleep
  // still counts.
  return condition();
}

std::vector<std::string> DiagLines(const std::string& text) {
  std::vector<std::string> lines;
  std::ifstream file(kest::DiagLogPath());
  // A log file that is missing or unreadable gives an empty list.
  for (std::string line; std::getline(file, line);) {
    if (line.find(text) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

std::vector<double> LevelPeaks() {
  std::vector<double> peaks;
  const std::string key = "kest-D91d-audio level peak=";
  for (const std::string& line : DiagLines(key)) {
    // The number starts right after the key. strtod stops at the first character that is not part
    // of a number.
    peaks.push_back(std::strtod(line.c_str() + line.find(key) + key.size(), nullptr));
  }
  return peaks;
}

bool HasLevelLineNear(double peak, double tolerance) {
  for (double value : LevelPeaks()) {
    if (std::fabs(value - peak) <= tolerance) return true;
  }
  return false;
}

// Any error from the removal is ignored.
void ClearDiagLog() { std::remove(kest::DiagLogPath().c_str()); }

}  // namespace tavrel::testing
