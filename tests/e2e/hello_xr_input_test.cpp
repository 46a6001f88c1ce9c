// Debian's hello_xr (-g Vulkan2, on lavapipe) with headset-sim reporting two
// connected, tracked controllers: whenever an interaction profile becomes
// current, hello_xr asks what each of its actions is bound to, and every
// answer names a real input or output, not "nothing"; the last answers are
// the controllers' profile.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "process_runner.h"

namespace qv_e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The sources hello_xr logged for one action, one per profile change.
std::vector<std::string> BoundTo(const std::string& log, const std::string& action) {
  std::vector<std::string> sources;
  const std::string marker = action + " action is bound to ";
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find(marker);
    if (at == std::string::npos) continue;
    std::string source = line.substr(at + marker.size());
    while (!source.empty() && (source.back() == '\r' || source.back() == ' ')) source.pop_back();
    sources.push_back(source);
  }
  return sources;
}

TEST(HelloXrInputTest, EveryActionIsBoundToARealSource) {
  const fs::path work = fs::path(QV_E2E_WORK_DIR) / "hello_xr_input";
  fs::remove_all(work);
  fs::create_directories(work);
  ChildProcess sim(QV_HEADSET_SIM, {"--duration", "20", "--controllers", "--no-decode", "--quiet"}, {},
                   (work / "headset-sim.log").string());
  ASSERT_TRUE(sim.Started());
  std::this_thread::sleep_for(300ms);
  // hello_xr quits on a key press on its standard input.
  ChildProcess app("/bin/sh", {"-c", "(sleep 10; echo) | exec /usr/bin/hello_xr -g Vulkan2"},
                   {std::string("XR_RUNTIME_JSON=") + QV_RUNTIME_MANIFEST, "VK_ICD_FILENAMES=" QV_LAVAPIPE_ICD},
                   (work / "hello_xr.log").string());
  ASSERT_TRUE(app.Started());
  const int app_status = app.Wait(std::chrono::seconds(90));
  const int sim_status = sim.Wait(std::chrono::seconds(60));
  const std::string log = ReadFile((work / "hello_xr.log").string());
  ASSERT_EQ(app_status, 0) << log;
  ASSERT_EQ(sim_status, 0) << ReadFile((work / "headset-sim.log").string());
  ASSERT_NE(log.find("Tavrel: Client connected"), std::string::npos) << log;
  for (const char* action : {"Grab", "Quit", "Pose", "Vibrate"}) {
    const std::vector<std::string> sources = BoundTo(log, action);
    ASSERT_FALSE(sources.empty()) << action << " never reported\n" << log;
    for (const std::string& source : sources) EXPECT_NE(source, "nothing") << action << "\n" << log;
    // The last change is the controllers' own profile.
    EXPECT_NE(sources.back().find("Oculus Touch Controller"), std::string::npos) << action << ": " << sources.back();
  }
}

}  // namespace
}  // namespace qv_e2e
