// Measurements of a captured tone for tests.
#pragma once

#include <cstddef>
#include <vector>

namespace qv::audio::testing {

// Power of one frequency in the signal (Goertzel), normalised by length.
double TonePower(const std::vector<double>& signal, double sample_rate, double frequency);
// The frequency with the largest power among 20 Hz .. 4 kHz in 5 Hz steps.
double DominantFrequency(const std::vector<double>& signal, double sample_rate);
double PeakAbs(const std::vector<double>& signal);
double Rms(const std::vector<double>& signal);

}  // namespace qv::audio::testing
