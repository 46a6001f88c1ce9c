// Plays a sine tone through PulseAudio until killed (or for the given
// seconds): tone_player <frequency Hz> <amplitude 0..1> [seconds]
#include <pulse/error.h>
#include <pulse/simple.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tone_player <hz> <amplitude> [seconds]\n");
    return 2;
  }
  const double frequency = std::atof(argv[1]);
  const double amplitude = std::atof(argv[2]);
  // Without a third argument the loop runs for about 1e9 seconds, that is, until the process is
  // killed.
  const double seconds = argc > 3 ? std::atof(argv[3]) : 1e9;
  pa_sample_spec sample_format{PA_SAMPLE_FLOAT32LE, 48000, 2};
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  // 48000/20 = 2400 frames, times 2 channels times 4 bytes, gives a 19200-byte target buffer.
  attr.tlength = 48000 / 20 * 2 * sizeof(float);  // 50 ms ahead
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  int error = 0;
  // A null server and device select the defaults, which libpulse takes from PULSE_SERVER when that
  // is set.
  pa_simple* out = pa_simple_new(nullptr, "tone_player", PA_STREAM_PLAYBACK, nullptr, "tone",
                                 &sample_format, nullptr, &attr, &error);
  if (!out) {
    std::fprintf(stderr, "tone_player: %s\n", pa_strerror(error));
    return 1;
  }
  const size_t block = 480;  // 10 ms
  std::vector<float> samples(block * 2);
  double phase = 0;
  const double step = 2 * M_PI * frequency / sample_format.rate;
  // Each round writes 480 frames, 10 ms at 48 kHz, so played advances in 0.01 s steps.
  for (double played = 0; played < seconds; played += 0.01) {
    for (size_t i = 0; i < block; ++i) {
      float value = static_cast<float>(amplitude * std::sin(phase));
      samples[2 * i] = value;
      samples[2 * i + 1] = value;
      phase += step;
      // Wrapping keeps the sine argument small, so precision does not degrade over long runs.
      if (phase > 2 * M_PI) phase -= 2 * M_PI;
    }
    if (pa_simple_write(out, samples.data(), samples.size() * sizeof(float), &error) < 0) {
      std::fprintf(stderr, "tone_player: %s\n", pa_strerror(error));
      pa_simple_free(out);
      return 1;
    }
  }
  // Drain waits until the queued audio has played before the stream is freed.
  pa_simple_drain(out, &error);
  pa_simple_free(out);
  return 0;
}
