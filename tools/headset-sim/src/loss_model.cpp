/*
 * Parses the three numeric loss options from their command-line text. The return value says
 * whether the name was one of them, and *ok says whether its value was acceptable. The seed and
 * the refresh period must be whole, non-negative numbers; the percentage may be fractional but
 * must lie in 0..100.
 */
#include "loss_model.h"

#include <cmath>
#include <cstdlib>

namespace headset_sim {
namespace {

std::optional<double> whole_number(const std::string& text) {
  char* end = nullptr;
  const double n = std::strtod(text.c_str(), &end);
  // Rejects trailing text, infinities, NaN, negatives and fractions: "7" gives 7, while "2.5" and
  // "3x" give nullopt.
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(n) || n < 0 || n != std::floor(n))
    return std::nullopt;
  return n;
}

}  // namespace

bool parse_loss_option(const std::string& name, const std::string& value, LossOptions* options, bool* ok) {
  if (name == "--loss") {
    char* end = nullptr;
    const double p = std::strtod(value.c_str(), &end);
    *ok = !value.empty() && end == value.c_str() + value.size() && std::isfinite(p) && p >= 0 && p <= 100;
    if (*ok) options->percent = p;
  } else if (name == "--loss-seed") {
    // 9.0e15 is below 2^53, so every whole number that passes converts to uint64_t exactly.
    const auto n = whole_number(value);
    *ok = n && *n <= 9.0e15;
    if (*ok) options->seed = static_cast<uint64_t>(*n);
  } else if (name == "--refresh-period") {
    const auto n = whole_number(value);
    *ok = n && *n <= 100000;
    if (*ok) options->refresh_period = static_cast<uint32_t>(*n);
  } else {
    return false;
  }
  return true;
}

}  // namespace headset_sim
