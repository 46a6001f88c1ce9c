#include "frame/frame_diag_writer.h"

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

 private:
  static constexpr size_t kMaxQueued = 1024;

  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping with nothing left
      std::deque<DiagEntry> batch;
      batch.swap(queue_);
      lock.unlock();
      for (const DiagEntry& entry : batch) Write(entry);
      lock.lock();
      written_ += batch.size();
      changed_.notify_all();
    }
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

  std::mutex mutex_;
  std::condition_variable changed_;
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

}  // namespace tavrel
