// The clock pacing reads and sleeps on; tests substitute a manual one.
#pragma once

#include <cstdint>

namespace tavsrv::transport {

class PaceClock {
 public:
  virtual ~PaceClock() = default;
  virtual int64_t now_ns() = 0;  // monotonic
  virtual void sleep_until_ns(int64_t deadline_ns) = 0;
};

class SteadyPaceClock final : public PaceClock {
 public:
  int64_t now_ns() override;
  void sleep_until_ns(int64_t deadline_ns) override;
};

}  // namespace tavsrv::transport
