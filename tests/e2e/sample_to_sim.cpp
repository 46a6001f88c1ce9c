/*
 * Runs headset-sim and then xr-sample as child processes in a freshly emptied work directory. It
 * waits for xr-sample to end and then stops headset-sim. Logs and the summary are read into output
 * before the exit statuses are asserted, so a failing run still hands back what it produced.
 */
#include "sample_to_sim.h"

#include <gtest/gtest.h>

#include <thread>

#include "process_runner.h"

namespace qv_e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void RunSampleToSim(const fs::path& work, const SampleToSim& run, SampleToSimOutput* output) {
  fs::remove_all(work);
  fs::create_directories(work);
  std::vector<std::string> sim_args = run.sim_args;
  sim_args.insert(sim_args.end(), {"--summary-json", (work / "summary.json").string(), "--quiet"});
  ChildProcess sim(QV_HEADSET_SIM, sim_args, {}, (work / "headset-sim.log").string());
  ASSERT_TRUE(sim.Started());
  // This pause gives headset-sim time to start listening before xr-sample connects. It relies on
  // timing only.
  std::this_thread::sleep_for(300ms);
  std::vector<std::string> sample_args = run.sample_args;
  sample_args.push_back("--quiet");
  std::vector<std::string> sample_env = {std::string("XR_RUNTIME_JSON=") + QV_RUNTIME_MANIFEST};
  sample_env.insert(sample_env.end(), run.sample_env.begin(), run.sample_env.end());
  ChildProcess sample(QV_XR_SAMPLE, sample_args, sample_env, (work / "xr-sample.log").string());
  ASSERT_TRUE(sample.Started());
  const int sample_status = sample.Wait(std::chrono::seconds(90));
  // headset-sim is stopped with SIGTERM only after xr-sample has ended, so it has seen the whole
  // stream.
  const int sim_status = sim.Stop(std::chrono::seconds(30));
  output->sample_log = ReadFile((work / "xr-sample.log").string());
  output->summary = ReadFile((work / "summary.json").string());
  // A failed ASSERT returns early; the ChildProcess destructors then kill any child still running.
  ASSERT_EQ(sample_status, 0) << output->sample_log;
  ASSERT_EQ(sim_status, 0) << ReadFile((work / "headset-sim.log").string());
}

}  // namespace qv_e2e
