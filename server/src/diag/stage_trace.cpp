/*
 * Collects frame stage marks in memory under a mutex and appends them to a file on write. The
 * process-wide trace reads its path from KEST_STAGE_TRACE on first use. add counts and discards
 * marks past the capacity. write swaps the buffer out under the lock, so the file output happens
 * without holding it.
 */
#include "diag/stage_trace.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "tav/tav_stream.h"
#include "util/env.h"

namespace tavsrv::diag {
namespace {

// About 100 marks per frame for a few thousand frames; beyond that marks are counted, not kept.
constexpr size_t kProcessCapacity = 1u << 19;

StageTrace& process_trace() {
  static StageTrace trace(util::env_text("KEST_STAGE_TRACE").value_or(""), kProcessCapacity);
  return trace;
}

}  // namespace

StageTrace::StageTrace(std::string path, size_t capacity) : path_(std::move(path)), capacity_(capacity) {
  // Reserves at most 16384 marks up front; the vector grows later toward the full capacity.
  if (enabled()) marks_.reserve(std::min<size_t>(capacity_, 16384));
}

void StageTrace::add(uint64_t frame, const char* stage, int64_t value) {
  if (!enabled()) return;
  std::lock_guard lock(mutex_);
  if (marks_.size() >= capacity_) {
    ++dropped_;
    return;
  }
  marks_.push_back(Mark{frame, stage, value});
}

bool StageTrace::write() {
  if (!enabled()) return true;
  std::vector<Mark> marks;
  {
    std::lock_guard lock(mutex_);
    // After the swap marks_ is empty, so marks added during the write start a new batch.
    marks.swap(marks_);
  }
  FILE* file = std::fopen(path_.c_str(), "a");
  // If the file cannot be opened, the swapped-out marks are discarded.
  if (file == nullptr) return false;
  for (const Mark& m : marks)
    std::fprintf(file, "%llu %s %lld\n", static_cast<unsigned long long>(m.frame), m.stage,
                 static_cast<long long>(m.value));
  return std::fclose(file) == 0;
}

size_t StageTrace::size() const {
  std::lock_guard lock(mutex_);
  return marks_.size();
}

uint64_t StageTrace::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

int64_t steady_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool stage_trace_enabled() { return process_trace().enabled(); }

void stage_trace_mark(uint64_t frame, const char* stage) {
  StageTrace& trace = process_trace();
  // The enabled check skips reading the clock when tracing is off.
  if (trace.enabled()) trace.add(frame, stage, steady_now_ns());
}

void stage_trace_value(uint64_t frame, const char* stage, int64_t value) { process_trace().add(frame, stage, value); }

void stage_trace_write() { (void)process_trace().write(); }

}  // namespace tavsrv::diag

extern "C" void tav_stage_trace_mark(uint64_t frame, const char* stage) {
  tavsrv::diag::stage_trace_mark(frame, stage);
}
