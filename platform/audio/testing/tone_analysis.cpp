/*
 * Measures captured test audio: a Goertzel filter gives the power at one frequency, a 5 Hz sweep
 * picks the strongest frequency, and peak and RMS give the amplitude.
 */
#include "tone_analysis.h"

#include <cmath>

namespace qv::audio::testing {

double TonePower(const std::vector<double>& signal, double sample_rate, double frequency) {
  if (signal.empty()) return 0;
  const double w = 2 * M_PI * frequency / sample_rate;
  const double coeff = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (double x : signal) {
    double s0 = x + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  // Squared magnitude from the last two filter states; dividing by N squared makes a sine of
  // amplitude A on the probed frequency give about A²/4, whatever the length.
  double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  return power / (static_cast<double>(signal.size()) * signal.size());
}

double DominantFrequency(const std::vector<double>& signal, double sample_rate) {
  double best = 0, best_power = -1;
  for (double f = 20; f <= 4000; f += 5) {
    double p = TonePower(signal, sample_rate, f);
    if (p > best_power) {
      best_power = p;
      best = f;
    }
  }
  return best;
}

double PeakAbs(const std::vector<double>& signal) {
  double peak = 0;
  for (double x : signal) peak = std::max(peak, std::fabs(x));
  return peak;
}

double Rms(const std::vector<double>& signal) {
  if (signal.empty()) return 0;
  double sum = 0;
  for (double x : signal) sum += x * x;
  return std::sqrt(sum / signal.size());
}

}  // namespace qv::audio::testing
