/*
 * Implements PulseTap on PulseAudio's threaded main loop. ForProcess and Global both go through
 * StartImpl, which starts the loop, connects a context and runs a setup step while holding the
 * loop lock. The setup queries the server and opens a float32 record stream on the chosen sink's
 * monitor source. Each query passes a stack struct to a static callback on the loop thread, and
 * that callback signals the loop so Wait can return. The atomic running flag is cleared from the
 * loop thread when the context or stream fails or ends. Impl's destructor detaches the callbacks
 * and tears everything down.
 */
#include "quorvane/audio/pulse_tap.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

namespace qv::audio {

const char* TapErrorText(TapError error) {
  switch (error) {
    case TapError::None: return "ok";
    case TapError::ServerUnreachable: return "PulseAudio server unreachable";
    case TapError::ProcessNotPlaying: return "process has no playback stream";
    case TapError::NoDefaultSink: return "no default sink";
    case TapError::StreamFailed: return "monitor stream failed";
  }
  return "unknown";
}

namespace {

struct SinkInputMatch {
  pid_t pid = 0;
  int64_t sink_input = -1;
  uint32_t sink = PA_INVALID_INDEX;
};

struct SinkDetails {
  bool found = false;
  uint32_t rate = 0;
  uint32_t monitor_source = PA_INVALID_INDEX;
};

struct ServerDetails {
  std::string default_sink;
};

}  // namespace

struct PulseTap::Impl {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  TapBlockCallback callback;
  TapFormat format;
  std::atomic<bool> running{false};
  int64_t sink_input = -1;

  ~Impl() {
    // StartImpl frees and nulls a loop that fails to start, so in that case there is nothing to
    // release here.
    if (!loop) return;
    pa_threaded_mainloop_lock(loop);
    if (stream) {
      // Callbacks are cleared under the lock before disconnecting, so none can run against this
      // Impl while it is being destroyed.
      pa_stream_set_read_callback(stream, nullptr, nullptr);
      pa_stream_set_state_callback(stream, nullptr, nullptr);
      pa_stream_disconnect(stream);
      pa_stream_unref(stream);
      stream = nullptr;
    }
    if (context) {
      pa_context_set_state_callback(context, nullptr, nullptr);
      pa_context_disconnect(context);
      pa_context_unref(context);
      context = nullptr;
    }
    // pa_threaded_mainloop_stop must be called with the lock released.
    pa_threaded_mainloop_unlock(loop);
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
  }

  // --- callbacks, all on PulseAudio's thread -------------------------------

  static void OnContextState(pa_context* c, void* userdata) {
    auto* self = static_cast<Impl*>(userdata);
    pa_context_state_t state = pa_context_get_state(c);
    // A failure or termination at any time ends the tap for IsRunning; the signal wakes Connect's
    // wait loop.
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) self->running = false;
    pa_threaded_mainloop_signal(self->loop, 0);
  }

  static void OnStreamState(pa_stream* s, void* userdata) {
    auto* self = static_cast<Impl*>(userdata);
    pa_stream_state_t state = pa_stream_get_state(s);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) self->running = false;
    pa_threaded_mainloop_signal(self->loop, 0);
  }

  static void OnRead(pa_stream* s, size_t, void* userdata) {
    auto* self = static_cast<Impl*>(userdata);
    while (pa_stream_readable_size(s) > 0) {
      const void* data = nullptr;
      size_t bytes = 0;
      // bytes == 0 means nothing is buffered, and then pa_stream_drop must not be called, so the
      // loop ends here.
      if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
      // A hole (data == null) carries no samples; it is skipped.
      if (data && self->callback) {
        // sample_count counts every channel: 3840 bytes give 960 floats, which is 480 stereo
        // frames.
        self->callback(static_cast<const float*>(data), bytes / sizeof(float), self->format);
      }
      // Every non-empty peek must be dropped, holes included; otherwise the same fragment is
      // peeked again.
      pa_stream_drop(s);
    }
  }

  static void OnSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
    auto* pair = static_cast<std::pair<Impl*, SinkInputMatch*>*>(userdata);
    // The list ends with a call carrying eol, and that call wakes the waiter in Wait.
    if (eol || !info) {
      pa_threaded_mainloop_signal(pair->first->loop, 0);
      return;
    }
    SinkInputMatch* match = pair->second;
    if (match->sink_input >= 0) return;  // the first playback stream of the process wins
    const char* pid_text = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (!pid_text) return;
    char* end = nullptr;
    long value = std::strtol(pid_text, &end, 10);
    // The process-id property must be a whole decimal number equal to the pid: "1234" matches pid
    // 1234, while "12a" or an empty string never matches.
    if (end == pid_text || *end != '\0' || value != match->pid) return;
    match->sink_input = info->index;
    match->sink = info->sink;
  }

  static void OnSink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* pair = static_cast<std::pair<Impl*, SinkDetails*>*>(userdata);
    if (eol || !info) {
      pa_threaded_mainloop_signal(pair->first->loop, 0);
      return;
    }
    pair->second->found = true;
    pair->second->rate = info->sample_spec.rate;
    pair->second->monitor_source = info->monitor_source;
  }

  static void OnServer(pa_context*, const pa_server_info* info, void* userdata) {
    auto* pair = static_cast<std::pair<Impl*, ServerDetails*>*>(userdata);
    if (info && info->default_sink_name) pair->second->default_sink = info->default_sink_name;
    pa_threaded_mainloop_signal(pair->first->loop, 0);
  }

  // --- steps, each called with the loop locked ------------------------------

  void Wait(pa_operation* op) {
    // A null operation means the request was not sent, and the caller then sees the struct's
    // defaults, which the setup steps treat as not found.
    if (!op) return;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop);
    pa_operation_unref(op);
  }

  bool Connect() {
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Quorvane tap");
    if (!context) return false;
    pa_context_set_state_callback(context, &OnContextState, this);
    // NOAUTOSPAWN means no server is started when none is running, which ends as
    // ServerUnreachable.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    for (;;) {
      pa_context_state_t state = pa_context_get_state(context);
      if (state == PA_CONTEXT_READY) return true;
      // A state that is no longer good ends the wait; OnContextState's signal wakes this loop
      // after each change.
      if (!PA_CONTEXT_IS_GOOD(state)) return false;
      pa_threaded_mainloop_wait(loop);
    }
  }

  SinkInputMatch FindSinkInput(pid_t pid) {
    SinkInputMatch match;
    match.pid = pid;
    std::pair<Impl*, SinkInputMatch*> pair{this, &match};
    Wait(pa_context_get_sink_input_info_list(context, &OnSinkInput, &pair));
    return match;
  }

  SinkDetails SinkByIndex(uint32_t index) {
    SinkDetails details;
    std::pair<Impl*, SinkDetails*> pair{this, &details};
    Wait(pa_context_get_sink_info_by_index(context, index, &OnSink, &pair));
    return details;
  }

  SinkDetails SinkByName(const std::string& name) {
    SinkDetails details;
    std::pair<Impl*, SinkDetails*> pair{this, &details};
    Wait(pa_context_get_sink_info_by_name(context, name.c_str(), &OnSink, &pair));
    return details;
  }

  std::string DefaultSinkName() {
    ServerDetails details;
    std::pair<Impl*, ServerDetails*> pair{this, &details};
    Wait(pa_context_get_server_info(context, &OnServer, &pair));
    return details.default_sink;
  }

  bool OpenRecordStream(const SinkDetails& sink, int64_t monitored_input) {
    // A sink rate of 0 falls back to 48000 Hz.
    format.sample_rate = sink.rate ? sink.rate : 48000;
    format.channels = 2;  // a stereo mix-down, whatever the sink's layout
    pa_sample_spec sample_format{};
    sample_format.format = PA_SAMPLE_FLOAT32LE;
    sample_format.rate = format.sample_rate;
    sample_format.channels = static_cast<uint8_t>(format.channels);
    stream = pa_stream_new(context, "Quorvane tap", &sample_format, nullptr);
    if (!stream) return false;
    if (monitored_input >= 0 &&
        pa_stream_set_monitor_stream(stream, static_cast<uint32_t>(monitored_input)) < 0) {
      return false;
    }
    // Callbacks are set before connecting, so no state change or data is missed.
    pa_stream_set_state_callback(stream, &OnStreamState, this);
    pa_stream_set_read_callback(stream, &OnRead, this);
    // About 10 ms per block keeps the copy close behind the playback.
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    // fragsize is 10 ms of float frames, 48000 / 100 × 2 × 4 = 3840 bytes; a maxlength of -1
    // leaves the cap to the server.
    attr.fragsize = static_cast<uint32_t>(format.sample_rate / 100 * format.channels * sizeof(float));
    std::string source = std::to_string(sink.monitor_source);
    // DONT_MOVE stops the server from moving the stream to another source.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream, source.c_str(), &attr, flags) < 0) return false;
    for (;;) {
      pa_stream_state_t state = pa_stream_get_state(stream);
      if (state == PA_STREAM_READY) return true;
      if (!PA_STREAM_IS_GOOD(state)) return false;
      pa_threaded_mainloop_wait(loop);
    }
  }
};

namespace {

// Runs setup with the loop locked; the Impl is destroyed (releasing
// everything made so far) when setup fails.
template <typename Setup>
std::unique_ptr<PulseTap::Impl> StartImpl(TapBlockCallback callback, Setup setup, TapError* error,
                                          std::string* detail) {
  auto impl = std::make_unique<PulseTap::Impl>();
  impl->callback = std::move(callback);
  impl->loop = pa_threaded_mainloop_new();
  // This stays ServerUnreachable when the loop cannot be made or started, or when Connect fails;
  // otherwise the setup's result replaces it.
  TapError result = TapError::ServerUnreachable;
  if (impl->loop && pa_threaded_mainloop_start(impl->loop) >= 0) {
    pa_threaded_mainloop_lock(impl->loop);
    if (impl->Connect()) {
      result = setup(*impl);
      // running becomes true only after the whole setup has succeeded.
      if (result == TapError::None) impl->running = true;
    }
    // The error text comes from the context only when one was made, so a loop failure leaves
    // detail unchanged.
    if (result != TapError::None && detail && impl->context) {
      *detail = pa_strerror(pa_context_errno(impl->context));
    }
    pa_threaded_mainloop_unlock(impl->loop);
  } else if (impl->loop) {
    pa_threaded_mainloop_free(impl->loop);
    impl->loop = nullptr;
  }
  if (error) *error = result;
  // Returning null destroys impl, and its destructor releases whatever the failed setup had made.
  if (result != TapError::None) return nullptr;
  return impl;
}

}  // namespace

PulseTap::PulseTap(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PulseTap::~PulseTap() = default;

std::unique_ptr<PulseTap> PulseTap::ForProcess(pid_t pid, TapBlockCallback callback,
                                               TapError* error, std::string* detail) {
  auto impl = StartImpl(
      std::move(callback),
      [pid](Impl& self) {
        // A pid of zero or below is rejected without asking the server.
        if (pid <= 0) return TapError::ProcessNotPlaying;
        SinkInputMatch match = self.FindSinkInput(pid);
        if (match.sink_input < 0) return TapError::ProcessNotPlaying;
        SinkDetails sink = self.SinkByIndex(match.sink);
        if (!sink.found) return TapError::ProcessNotPlaying;
        self.sink_input = match.sink_input;
        return self.OpenRecordStream(sink, match.sink_input) ? TapError::None
                                                             : TapError::StreamFailed;
      },
      error, detail);
  if (!impl) return nullptr;
  return std::unique_ptr<PulseTap>(new PulseTap(std::move(impl)));
}

std::unique_ptr<PulseTap> PulseTap::Global(TapBlockCallback callback, TapError* error,
                                           std::string* detail) {
  auto impl = StartImpl(
      std::move(callback),
      [](Impl& self) {
        std::string name = self.DefaultSinkName();
        if (name.empty()) return TapError::NoDefaultSink;
        SinkDetails sink = self.SinkByName(name);
        if (!sink.found) return TapError::NoDefaultSink;
        // -1 skips the monitor-stream binding, so the default sink's whole mix is recorded.
        return self.OpenRecordStream(sink, -1) ? TapError::None : TapError::StreamFailed;
      },
      error, detail);
  if (!impl) return nullptr;
  return std::unique_ptr<PulseTap>(new PulseTap(std::move(impl)));
}

const TapFormat& PulseTap::Format() const { return impl_->format; }
bool PulseTap::IsRunning() const { return impl_->running.load(); }
int64_t PulseTap::SinkInputIndex() const { return impl_->sink_input; }

}  // namespace qv::audio
