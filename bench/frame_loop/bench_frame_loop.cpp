// bench_frame_loop: the runtime's own CPU time per frame (xrWaitFrame,
// xrBeginFrame, xrLocateViews, and per eye acquire, wait image and release,
// then xrEndFrame; thread CPU time, so the deliberate sleep of xrWaitFrame is
// excluded) at 1520 x 1424 per eye, and the pacing accuracy over 600 frames at
// 90 Hz. The peer is a plain loop sleeping to the same period on the same
// machine in the same run: the best pacing a single relative sleep gets, and
// the CPU time that sleep costs by itself (xrWaitFrame's share that no pacing
// code can avoid).
//
// Thread CPU time still holds what the kernel charges the thread for
// entering and leaving a sleep (on a virtual machine, tens of microseconds of
// the hypervisor's wake-up now and then). The runtime sleeps through
// nanosleep (std::this_thread::sleep_for), which this program defines in
// front of libc's: on the frame thread inside xrWaitFrame it measures the CPU
// time of each sleep, which is then left out of xrWaitFrame's figure and
// shown on its own line.
//
// Reading a thread's CPU time is a system call, several microseconds on some
// virtual machines; the part of it that falls inside each measured interval
// is measured in the same run and taken off, so the figures are the runtime's.
//
// Then the same loop streams to headset-sim in four sessions, alternately
// with the stream statistics off and on (KEST_STREAM_STATS, read when a
// stream starts), and the per-frame CPU time of both is compared; the count
// of statistics records written shows that they were on, and off.
//
// Usage: bench_frame_loop [frames]   (default 600, half that per streamed
// session; XR_RUNTIME_JSON overrides the built manifest). HOME and the XDG
// folders point at a fresh temporary folder so the runtime's logs, status
// and statistics files stay out of the user's.
#include <openxr_compat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <qv/gpu/gpu.h>

namespace {

constexpr uint32_t kWidth = 1520;
constexpr uint32_t kHeight = 1424;
constexpr int64_t kPeriodNs = 1'000'000'000 / 90;
constexpr int kWarmup = 30;

enum Call { kWait, kBegin, kLocate, kAcquire, kWaitImage, kRelease, kEnd, kCallCount };
const char* kCallNames[kCallCount] = {"xrWaitFrame", "xrBeginFrame", "xrLocateViews", "xrAcquireSwapchainImage",
                                      "xrWaitSwapchainImage", "xrReleaseSwapchainImage", "xrEndFrame"};

int64_t ThreadCpuNs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The CPU time two back-to-back reads of the thread clock see: what a Timed
// interval holds besides the call itself.
double ClockOverheadNs() {
  std::vector<double> samples;
  for (int i = 0; i < 2000; ++i) {
    int64_t start = ThreadCpuNs();
    samples.push_back(static_cast<double>(ThreadCpuNs() - start));
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

double g_clock_overhead_ns = 0;

thread_local bool t_measure_sleeps = false;
thread_local int64_t t_sleep_cpu_ns = 0;

}  // namespace

// Takes the place of libc's nanosleep in the whole process (libstdc++'s
// sleep_for calls it), with the same contract.
extern "C" int nanosleep(const timespec* wanted, timespec* remaining) {
  const int64_t cpu = t_measure_sleeps ? ThreadCpuNs() : 0;
  const int error = clock_nanosleep(CLOCK_REALTIME, 0, wanted, remaining);
  if (t_measure_sleeps) t_sleep_cpu_ns += ThreadCpuNs() - cpu;
  if (error == 0) return 0;
  errno = error;
  return -1;
}

namespace {

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  size_t index = static_cast<size_t>(std::floor((values.size() - 1) * p));
  return values[index];
}

double Mean(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) sum += v;
  return values.empty() ? 0.0 : sum / values.size();
}

bool Ok(XrResult result, const char* what) {
  if (XR_SUCCEEDED(result)) return true;
  std::fprintf(stderr, "bench_frame_loop: %s failed: %d\n", what, static_cast<int>(result));
  return false;
}

struct Pacing {
  double mean_error_pct = 0;
  double p99_jitter_ms = 0;
  double mean_period_ms = 0;
};

Pacing PacingOf(const std::vector<int64_t>& returns) {
  std::vector<double> periods, jitter;
  for (size_t i = 1; i < returns.size(); ++i) {
    double period = static_cast<double>(returns[i] - returns[i - 1]);
    periods.push_back(period);
    jitter.push_back(std::fabs(period - kPeriodNs) / 1e6);
  }
  Pacing pacing;
  pacing.mean_period_ms = Mean(periods) / 1e6;
  pacing.mean_error_pct = (Mean(periods) - kPeriodNs) / kPeriodNs * 100.0;
  pacing.p99_jitter_ms = Percentile(jitter, 0.99);
  return pacing;
}

// The peer: the same wake-to-wake rule as the runtime, with nothing else;
// also the CPU time of each sleep.
std::vector<int64_t> PeerSleepLoop(int frames, std::vector<double>* sleep_cpu) {
  std::vector<int64_t> returns;
  int64_t reference = SteadyNs();
  for (int i = 0; i < frames + kWarmup; ++i) {
    int64_t now = SteadyNs();
    if (now - reference < kPeriodNs) {
      int64_t cpu = ThreadCpuNs();
      std::this_thread::sleep_for(std::chrono::nanoseconds(kPeriodNs - (now - reference)));
      cpu = ThreadCpuNs() - cpu;
      now = SteadyNs();
      if (i >= kWarmup) sleep_cpu->push_back(std::max(0.0, static_cast<double>(cpu) - g_clock_overhead_ns));
    }
    reference = now;
    if (i >= kWarmup) returns.push_back(now);
  }
  return returns;
}

struct Session {
  XrInstance instance = XR_NULL_HANDLE;
  XrSystemId system = 0;
  XrSession session = XR_NULL_HANDLE;
  XrSpace space = XR_NULL_HANDLE;
  XrSwapchain swapchains[2] = {XR_NULL_HANDLE, XR_NULL_HANDLE};
  qv::gpu::Ref<qv::gpu::CommandQueue> queue;

  ~Session() {
    for (XrSwapchain s : swapchains) {
      if (s != XR_NULL_HANDLE) xrDestroySwapchain(s);
    }
    if (space != XR_NULL_HANDLE) xrDestroySpace(space);
    if (session != XR_NULL_HANDLE) xrDestroySession(session);
    if (instance != XR_NULL_HANDLE) xrDestroyInstance(instance);
  }
};

bool Setup(Session& s) {
  const char* extensions[] = {XR_KHR_METAL_ENABLE_EXTENSION_NAME};
  XrInstanceCreateInfo info{XR_TYPE_INSTANCE_CREATE_INFO};
  std::strcpy(info.applicationInfo.applicationName, "bench_frame_loop");
  info.applicationInfo.apiVersion = XR_MAKE_VERSION(1, 0, 0);
  info.enabledExtensionCount = 1;
  info.enabledExtensionNames = extensions;
  if (!Ok(xrCreateInstance(&info, &s.instance), "xrCreateInstance")) return false;
  XrSystemGetInfo system_info{XR_TYPE_SYSTEM_GET_INFO};
  system_info.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
  if (!Ok(xrGetSystem(s.instance, &system_info, &s.system), "xrGetSystem")) return false;
  PFN_xrGetMetalGraphicsRequirementsKHR requirements_fn = nullptr;
  xrGetInstanceProcAddr(s.instance, "xrGetMetalGraphicsRequirementsKHR",
                        reinterpret_cast<PFN_xrVoidFunction*>(&requirements_fn));
  XrGraphicsRequirementsMetalKHR requirements{XR_TYPE_GRAPHICS_REQUIREMENTS_METAL_KHR};
  if (requirements_fn == nullptr || !Ok(requirements_fn(s.instance, s.system, &requirements), "requirements")) {
    return false;
  }
  auto* device = static_cast<qv::gpu::Device*>(requirements.metalDevice);
  s.queue = qv::gpu::Ref<qv::gpu::CommandQueue>::Adopt(device->NewCommandQueue());
  XrGraphicsBindingMetalKHR binding{XR_TYPE_GRAPHICS_BINDING_METAL_KHR};
  binding.commandQueue = s.queue.get();
  XrSessionCreateInfo session_info{XR_TYPE_SESSION_CREATE_INFO};
  session_info.next = &binding;
  session_info.systemId = s.system;
  if (!Ok(xrCreateSession(s.instance, &session_info, &s.session), "xrCreateSession")) return false;
  XrReferenceSpaceCreateInfo space_info{XR_TYPE_REFERENCE_SPACE_CREATE_INFO};
  space_info.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_LOCAL;
  space_info.poseInReferenceSpace.orientation.w = 1;
  if (!Ok(xrCreateReferenceSpace(s.session, &space_info, &s.space), "xrCreateReferenceSpace")) return false;
  for (XrSwapchain& swapchain : s.swapchains) {
    XrSwapchainCreateInfo sc{XR_TYPE_SWAPCHAIN_CREATE_INFO};
    sc.format = 80;
    sc.width = kWidth;
    sc.height = kHeight;
    sc.sampleCount = sc.faceCount = sc.arraySize = sc.mipCount = 1;
    if (!Ok(xrCreateSwapchain(s.session, &sc, &swapchain), "xrCreateSwapchain")) return false;
  }
  // Drain IDLE and READY, then begin.
  XrEventDataBuffer event{XR_TYPE_EVENT_DATA_BUFFER};
  while (xrPollEvent(s.instance, &event) == XR_SUCCESS) event = {XR_TYPE_EVENT_DATA_BUFFER};
  XrSessionBeginInfo begin{XR_TYPE_SESSION_BEGIN_INFO};
  begin.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
  return Ok(xrBeginSession(s.session, &begin), "xrBeginSession");
}

template <typename Fn>
XrResult Timed(std::vector<double>& sink, Fn fn) {
  int64_t start = ThreadCpuNs();
  XrResult result = fn();
  int64_t spent = ThreadCpuNs() - start;
  sink.back() += std::max(0.0, static_cast<double>(spent) - g_clock_overhead_ns);
  return result;
}

// The 1, 5 and 15 minute load averages: the machine may be shared.
std::string LoadAverage() {
  FILE* file = std::fopen("/proc/loadavg", "r");
  if (file == nullptr) return "unknown";
  char text[128] = {};
  size_t n = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  std::string value(text, n);
  // Keep the three averages only.
  size_t end = 0;
  for (int field = 0; field < 3 && end != std::string::npos; ++field) end = value.find(' ', end + (field ? 1 : 0));
  return value.substr(0, end);
}

// A fresh folder as HOME and the XDG folders for the run, removed after it.
struct TemporaryHome {
  std::string path;
  TemporaryHome() {
    char folder[] = "/tmp/bench_frame_loop.XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    path = folder;
    setenv("HOME", path.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (path + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (path + "/state").c_str(), 1);
  }
  ~TemporaryHome() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

// The runtime's CPU time per call and per frame over frames frames after
// warmup frames, in a session of its own.
struct FrameLoopRun {
  std::vector<double> per_call[kCallCount];
  std::vector<double> per_frame;
  std::vector<int64_t> wait_returns;
  std::vector<double> wait_sleep_cpu;
};

bool RunFrameLoop(int frames, int warmup, FrameLoopRun* run) {
  auto& [per_call, per_frame, wait_returns, wait_sleep_cpu] = *run;
  {
    Session s;
    if (!Setup(s)) return false;
    for (int i = 0; i < frames + warmup; ++i) {
      bool record = i >= warmup;
      for (auto& v : per_call) v.push_back(0.0);
      XrFrameState state{XR_TYPE_FRAME_STATE};
      t_sleep_cpu_ns = 0;
      t_measure_sleeps = true;
      const XrResult waited = Timed(per_call[kWait], [&] { return xrWaitFrame(s.session, nullptr, &state); });
      t_measure_sleeps = false;
      if (!Ok(waited, "xrWaitFrame")) return false;
      // The sleep's own CPU time, with the two clock reads it added.
      const double sleep_cpu = static_cast<double>(t_sleep_cpu_ns);
      if (t_sleep_cpu_ns > 0) per_call[kWait].back() = std::max(0.0, per_call[kWait].back() - sleep_cpu - g_clock_overhead_ns);
      if (record) wait_sleep_cpu.push_back(std::max(0.0, sleep_cpu - g_clock_overhead_ns));
      int64_t returned = SteadyNs();
      Timed(per_call[kBegin], [&] { return xrBeginFrame(s.session, nullptr); });
      XrViewLocateInfo locate{XR_TYPE_VIEW_LOCATE_INFO};
      locate.viewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
      locate.displayTime = state.predictedDisplayTime;
      locate.space = s.space;
      XrViewState view_state{XR_TYPE_VIEW_STATE};
      XrView views[2] = {{XR_TYPE_VIEW}, {XR_TYPE_VIEW}};
      uint32_t count = 0;
      Timed(per_call[kLocate], [&] { return xrLocateViews(s.session, &locate, &view_state, 2, &count, views); });
      XrCompositionLayerProjectionView projection[2] = {{XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW},
                                                        {XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW}};
      for (int eye = 0; eye < 2; ++eye) {
        uint32_t index = 0;
        Timed(per_call[kAcquire], [&] { return xrAcquireSwapchainImage(s.swapchains[eye], nullptr, &index); });
        XrSwapchainImageWaitInfo wait{XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO};
        wait.timeout = XR_INFINITE_DURATION;
        Timed(per_call[kWaitImage], [&] { return xrWaitSwapchainImage(s.swapchains[eye], &wait); });
        Timed(per_call[kRelease], [&] { return xrReleaseSwapchainImage(s.swapchains[eye], nullptr); });
        projection[eye].pose = views[eye].pose;
        projection[eye].fov = views[eye].fov;
        projection[eye].subImage.swapchain = s.swapchains[eye];
        projection[eye].subImage.imageRect = {{0, 0}, {static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight)}};
      }
      XrCompositionLayerProjection layer{XR_TYPE_COMPOSITION_LAYER_PROJECTION};
      layer.space = s.space;
      layer.viewCount = 2;
      layer.views = projection;
      const XrCompositionLayerBaseHeader* layers[] = {reinterpret_cast<XrCompositionLayerBaseHeader*>(&layer)};
      XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO};
      end.displayTime = state.predictedDisplayTime;
      end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
      end.layerCount = 1;
      end.layers = layers;
      if (!Ok(Timed(per_call[kEnd], [&] { return xrEndFrame(s.session, &end); }), "xrEndFrame")) return false;
      double total = 0;
      for (auto& v : per_call) total += v.back();
      if (record) {
        per_frame.push_back(total);
        wait_returns.push_back(returned);
      } else {
        for (auto& v : per_call) v.pop_back();
      }
    }
    xrRequestExitSession(s.session);
    xrEndSession(s.session);
  }
  return true;
}

// headset-sim as the headset of one session, so that frames are streamed:
// started before the session, ended after it.
class HeadsetSim {
 public:
  explicit HeadsetSim(int seconds) {
    const std::string duration = std::to_string(seconds);
    const char* args[] = {QV_HEADSET_SIM, "--duration", duration.c_str(), "--no-decode", "--quiet", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, QV_HEADSET_SIM, &actions, nullptr, const_cast<char* const*>(args), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  ~HeadsetSim() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  bool Started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// The statistics file's text (empty when absent).
std::string ReadStatsFile() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state == nullptr) return {};
  FILE* file = std::fopen((std::string(state) + "/tavrel/stream_stats.json").c_str(), "r");
  if (file == nullptr) return {};
  std::string text(4096, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), file));
  std::fclose(file);
  return text;
}

// The number after "key": in a statistics record, or -1.
double StatsFigure(const std::string& record, const char* key) {
  const std::string pattern = std::string("\"") + key + "\": ";
  const size_t at = record.find(pattern);
  return at == std::string::npos ? -1.0 : std::atof(record.c_str() + at + pattern.size());
}

// The per-frame CPU time with the stream statistics off and on, each while
// streaming to headset-sim: sessions alternate off, on, off, on so that a
// drift of the machine's load falls on both.
void CompareStatistics(int frames) {
  constexpr int kRounds = 4;
  constexpr int kStreamWarmup = 90;  // the headset connects in the first second
  std::vector<double> end_frame[2], per_frame[2];
  double records[2] = {0, 0};
  std::string last_record;
  // A small stream picture, so that the encoder keeps up on a small machine
  // and frames flow; the application's images keep their size.
  setenv("KEST_STREAM_WIDTH_PER_EYE", "512", 1);
  setenv("KEST_STREAM_HEIGHT_PER_EYE", "480", 1);
  for (int round = 0; round < kRounds; ++round) {
    const int on = round % 2;
    setenv("KEST_STREAM_STATS", on ? "1" : "0", 1);
    const std::string before = ReadStatsFile();
    HeadsetSim sim((frames + kStreamWarmup) / 90 + 6);
    if (!sim.Started()) {
      std::printf("statistics on/off: headset-sim could not be started (%s)\n", QV_HEADSET_SIM);
      return;
    }
    FrameLoopRun run;
    if (!RunFrameLoop(frames, kStreamWarmup, &run)) return;
    end_frame[on].insert(end_frame[on].end(), run.per_call[kEnd].begin(), run.per_call[kEnd].end());
    per_frame[on].insert(per_frame[on].end(), run.per_frame.begin(), run.per_frame.end());
    const std::string after = ReadStatsFile();
    records[on] += StatsFigure(after, "seq") - std::max(0.0, StatsFigure(before, "seq"));
    if (on) last_record = after;
  }
  unsetenv("KEST_STREAM_STATS");
  unsetenv("KEST_STREAM_WIDTH_PER_EYE");
  unsetenv("KEST_STREAM_HEIGHT_PER_EYE");
  std::printf("\nstreaming 512x480 per eye to headset-sim, stream statistics off and on (%d sessions of %d frames, "
              "alternating)\n",
              kRounds, frames);
  std::printf("%-26s %10s %10s %10s %10s %12s\n", "runtime CPU time (us)", "p50 off", "p50 on", "p99 off", "p99 on",
              "on/off p50");
  const auto row = [](const char* name, const std::vector<double>* values) {
    const double off50 = Percentile(values[0], 0.5), on50 = Percentile(values[1], 0.5);
    std::printf("%-26s %10.1f %10.1f %10.1f %10.1f %12.3f\n", name, off50 / 1e3, on50 / 1e3,
                Percentile(values[0], 0.99) / 1e3, Percentile(values[1], 0.99) / 1e3, off50 > 0 ? on50 / off50 : 0.0);
  };
  row("xrEndFrame", end_frame);
  row("per frame (all calls)", per_frame);
  std::printf("statistics records written: %.0f with statistics on, %.0f with them off; the last: %.1f of %.0f fps "
              "delivered, encode p50 %.2f ms, tracking %.0f packets/s\n",
              records[1], std::max(0.0, records[0]), StatsFigure(last_record, "delivered_fps"),
              StatsFigure(last_record, "target_fps"), StatsFigure(last_record, "encode_ms_p50"),
              StatsFigure(last_record, "tracking_packets_per_s"));
}

}  // namespace

int main(int argc, char** argv) {
  int frames = argc > 1 ? std::atoi(argv[1]) : 600;
  if (frames < 10) frames = 10;
  const int stream_frames = std::max(10, frames / 2);
  setenv("XR_RUNTIME_JSON", QV_RUNTIME_MANIFEST, 0);
  const TemporaryHome home;

  const std::string load_before = LoadAverage();
  g_clock_overhead_ns = ClockOverheadNs();
  FrameLoopRun run;
  if (!RunFrameLoop(frames, kWarmup, &run)) return 1;
  auto& [per_call, per_frame, wait_returns, wait_sleep_cpu] = run;
  std::vector<double> peer_sleep_cpu;
  std::vector<int64_t> peer = PeerSleepLoop(frames, &peer_sleep_cpu);

  std::printf("frame loop at %ux%u per eye, %d frames at 90 Hz (period %.3f ms)\n", kWidth, kHeight, frames,
              kPeriodNs / 1e6);
  std::printf("load average before %s, after %s (%ld cores online)\n\n", load_before.c_str(), LoadAverage().c_str(),
              sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("%-26s %10s %10s\n", "runtime CPU time (us)", "p50", "p99");
  for (int c = 0; c < kCallCount; ++c) {
    std::printf("%-26s %10.1f %10.1f\n", kCallNames[c], Percentile(per_call[c], 0.5) / 1e3,
                Percentile(per_call[c], 0.99) / 1e3);
  }
  double p50 = Percentile(per_frame, 0.5), p99 = Percentile(per_frame, 0.99);
  std::printf("%-26s %10.1f %10.1f\n", "per frame (all calls)", p50 / 1e3, p99 / 1e3);
  std::printf("%-26s %9.3f%% %9.3f%%   (target p99 < 1%%)\n", "  share of the period", p50 / kPeriodNs * 100,
              p99 / kPeriodNs * 100);
  std::printf("%-26s %10.1f %10.1f   (left out of xrWaitFrame above)\n", "xrWaitFrame's sleep itself",
              Percentile(wait_sleep_cpu, 0.5) / 1e3, Percentile(wait_sleep_cpu, 0.99) / 1e3);
  std::printf("%-26s %10.1f %10.1f\n", "peer: one plain sleep", Percentile(peer_sleep_cpu, 0.5) / 1e3,
              Percentile(peer_sleep_cpu, 0.99) / 1e3);
  std::printf("(thread clock overhead %.1f us per measured call, taken off)\n\n", g_clock_overhead_ns / 1e3);

  Pacing runtime = PacingOf(wait_returns);
  Pacing sleep_loop = PacingOf(peer);
  std::printf("%-26s %14s %14s %12s\n", "pacing", "mean period", "mean error", "p99 jitter");
  std::printf("%-26s %11.4f ms %+12.3f%% %9.3f ms\n", "runtime xrWaitFrame", runtime.mean_period_ms,
              runtime.mean_error_pct, runtime.p99_jitter_ms);
  std::printf("%-26s %11.4f ms %+12.3f%% %9.3f ms\n", "peer: plain sleep loop", sleep_loop.mean_period_ms,
              sleep_loop.mean_error_pct, sleep_loop.p99_jitter_ms);
  std::printf("%-26s %14s %14.2f %12.2f\n", "ratio runtime / peer", "",
              sleep_loop.mean_error_pct != 0 ? runtime.mean_error_pct / sleep_loop.mean_error_pct : 0.0,
              sleep_loop.p99_jitter_ms > 0 ? runtime.p99_jitter_ms / sleep_loop.p99_jitter_ms : 0.0);
  std::printf("(targets: mean period within 0.5%%, p99 jitter < 1 ms)\n");
  CompareStatistics(stream_frames);
  return 0;
}
