// The run most end-to-end tests make: headset-sim starts, xr-sample streams
// to it through the loader and the runtime, and headset-sim is stopped once
// xr-sample has ended. Compiled into each test made by qv_e2e_sample_test,
// which names the programs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qv_e2e {

struct SampleToSim {
  std::vector<std::string> sim_args;     // besides --summary-json and --quiet
  std::vector<std::string> sample_args;  // besides --quiet
  std::vector<std::string> sample_env;   // besides XR_RUNTIME_JSON
};

struct SampleToSimOutput {
  std::string sample_log;
  std::string summary;  // headset-sim's summary JSON
};

// Runs both in work, emptied first, with their logs there. A fatal failure
// when either does not start or ends with an error (with its log); wrap the
// call in ASSERT_NO_FATAL_FAILURE.
void RunSampleToSim(const std::filesystem::path& work, const SampleToSim& run, SampleToSimOutput* output);

}  // namespace qv_e2e
