#include "config/frame_diag_writer.h"

#include <spdlog/spdlog.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "config/diag_log.h"

namespace tavrel {
namespace {

struct DiagEntry {
  enum class Kind { Log, File } kind;
  DiagLevel level;
  std::string tag;
  std::string text;
};

class FrameDiagWriter {
 public:
  ~FrameDiagWriter() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void Post(DiagEntry entry) {
    bool was_empty;
    {
      std::lock_guard lock(mutex_);
      // A writer that cannot keep up loses lines rather than memory.
      if (queue_.size() >= kMaxQueued) return;
      was_empty = queue_.empty();
      queue_.push_back(std::move(entry));
      ++posted_;
      if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    }
    // A queue that already held lines has woken the writer, which takes
    // everything queued when it runs: the frame thread wakes it (a system
    // call) once per burst of lines rather than once per line.
    if (was_empty) changed_.notify_all();
  }

  void Flush() {
    std::unique_lock lock(mutex_);
    const uint64_t target = posted_;
    changed_.wait(lock, [&] { return written_ >= target || !thread_.joinable(); });
  }

  void SetTask(std::function<void()> task, std::chrono::milliseconds period) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !task_running_; });
      task_ = std::move(task);
      period_ = period;
      next_run_ = Clock::now() + period;
      if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    }
    changed_.notify_all();
  }

  void ClearTask() {
    std::function<void()> old;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !task_running_; });
      old = std::move(task_);
      task_ = nullptr;
    }
    changed_.notify_all();
  }

 private:
  static constexpr size_t kMaxQueued = 1024;

  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (TaskDue()) {
        RunTaskLocked(lock);
        continue;
      }
      if (!queue_.empty()) {
        std::deque<DiagEntry> batch;
        batch.swap(queue_);
        lock.unlock();
        for (const DiagEntry& entry : batch) Write(entry);
        lock.lock();
        written_ += batch.size();
        changed_.notify_all();
        continue;
      }
      if (stop_) return;  // stopping with nothing left
      // Every change (a line, a task set or cleared, stop) notifies.
      if (task_) {
        changed_.wait_until(lock, next_run_);
      } else {
        changed_.wait(lock);
      }
    }
  }

  bool TaskDue() const { return task_ && !stop_ && Clock::now() >= next_run_; }

  // The task runs without the lock, so lines posted meanwhile are not held up
  // behind the mutex; ClearTask waits for task_running_ to fall.
  void RunTaskLocked(std::unique_lock<std::mutex>& lock) {
    task_running_ = true;
    next_run_ += period_;
    // A late writer catches up with one call, not a burst.
    if (const auto now = Clock::now(); next_run_ <= now) next_run_ = now + period_;
    std::function<void()>& task = task_;
    lock.unlock();
    try {
      task();
    } catch (...) {
      // A failed call is skipped; the next period tries again.
    }
    lock.lock();
    task_running_ = false;
    changed_.notify_all();
  }

  static void Write(const DiagEntry& entry) {
    try {
      if (entry.kind == DiagEntry::Kind::File) {
        kest::DiagLog(entry.tag, entry.text);
      } else if (entry.level == DiagLevel::Warn) {
        spdlog::warn("{}", entry.text);
      } else if (entry.level == DiagLevel::Error) {
        spdlog::error("{}", entry.text);
      } else {
        spdlog::info("{}", entry.text);
      }
    } catch (...) {
      // A line that cannot be written is dropped; the writer carries on.
    }
  }

  using Clock = std::chrono::steady_clock;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> task_;
  std::chrono::milliseconds period_{1000};
  Clock::time_point next_run_{};
  bool task_running_ = false;
  std::deque<DiagEntry> queue_;
  uint64_t posted_ = 0;
  uint64_t written_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

// A plain static: unloading the library stops and joins the thread.
FrameDiagWriter& Writer() {
  static FrameDiagWriter writer;
  return writer;
}

}  // namespace

void PostLogLine(DiagLevel level, std::string line) {
  Writer().Post({DiagEntry::Kind::Log, level, {}, std::move(line)});
}

void PostDiagFileLine(std::string tag, std::string text) {
  Writer().Post({DiagEntry::Kind::File, DiagLevel::Info, std::move(tag), std::move(text)});
}

void FlushFrameDiagnostics() { Writer().Flush(); }

void SetPeriodicDiagTask(std::function<void()> task, std::chrono::milliseconds period) {
  Writer().SetTask(std::move(task), period);
}

void ClearPeriodicDiagTask() { Writer().ClearTask(); }

}  // namespace tavrel
