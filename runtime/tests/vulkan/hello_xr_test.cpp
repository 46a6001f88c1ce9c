// Debian's hello_xr through the Khronos loader against the runtime, with
// -g Vulkan and -g Vulkan2, driven without a person: it must reach FOCUSED,
// keep rendering for at least ten seconds and leave through its own quit
// path (a key press on its standard input), exiting with status 0.
//
// The OpenXR API dump layer counts the frames it submits. The Khronos
// Vulkan validation layer and the OpenXR core validation layer run too, and
// any message of theirs fails the test.
#include <fcntl.h>
#include <pty.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kHelloXr = "/usr/bin/hello_xr";

// hello_xr on a pseudo-terminal: its log goes through std::cout, which a
// pipe would hold in a block buffer until it exits, and its quit key is read
// from the terminal like a person would type it.
class Child {
 public:
  bool Start(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      for (const std::string& e : extra_env) putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    fcntl(master_, F_SETFL, O_NONBLOCK);
    return true;
  }
  ~Child() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  // Reads what is there, waiting at most timeout_ms for something.
  void Pump(int timeout_ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return;
    char buffer[4096];
    ssize_t n;
    // After the child has gone the terminal reports EIO: nothing more to read.
    while ((n = read(master_, buffer, sizeof(buffer))) > 0) output_.append(buffer, static_cast<size_t>(n));
  }
  bool Running() {
    if (exited_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      status_ = status;
    }
    return !exited_;
  }
  void PressKey() {
    const char key[] = "\n";
    (void)!write(master_, key, 1);
  }
  const std::string& Output() const { return output_; }
  int Status() const { return status_; }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  bool exited_ = false;
  int status_ = -1;
  std::string output_;
};

size_t CountOf(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

class HelloXrTest : public ::testing::TestWithParam<const char*> {};

TEST_P(HelloXrTest, ReachesFocusedRendersTenSecondsAndQuitsThroughItsOwnPath) {
  ASSERT_TRUE(std::filesystem::exists(kHelloXr));
  ASSERT_NE(std::getenv("XR_RUNTIME_JSON"), nullptr);
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "/tmp";
  std::filesystem::create_directories(home);
  const std::string dump = home + "/api_dump_" + GetParam() + ".txt";
  std::filesystem::remove(dump);
  const std::vector<std::string> env = {
      "XR_API_DUMP_EXPORT_TYPE=text", "XR_API_DUMP_FILE_NAME=" + dump,
      "XR_ENABLE_API_LAYERS=XR_APILAYER_LUNARG_core_validation:XR_APILAYER_LUNARG_api_dump",
      "VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation"};

  Child child;
  ASSERT_TRUE(child.Start({kHelloXr, "-g", GetParam()}, env));
  const auto start = Clock::now();
  while (child.Running() && child.Output().find("XR_SESSION_STATE_FOCUSED") == std::string::npos &&
         Clock::now() - start < std::chrono::seconds(90)) {
    child.Pump(200);
  }
  ASSERT_NE(child.Output().find("XR_SESSION_STATE_FOCUSED"), std::string::npos) << child.Output();
  const auto focused = Clock::now();
  while (child.Running() && Clock::now() - focused < std::chrono::seconds(10)) child.Pump(200);
  ASSERT_TRUE(child.Running()) << "hello_xr stopped before ten seconds of rendering:\n" << child.Output();
  child.PressKey();
  const auto quit = Clock::now();
  while (child.Running() && Clock::now() - quit < std::chrono::seconds(60)) child.Pump(200);
  child.Pump(0);
  ASSERT_FALSE(child.Running()) << "hello_xr did not quit:\n" << child.Output();
  const std::string& out = child.Output();
  EXPECT_TRUE(WIFEXITED(child.Status()) && WEXITSTATUS(child.Status()) == 0) << out;
  EXPECT_EQ(out.find("][Error"), std::string::npos) << out;
  EXPECT_EQ(out.find("[error]"), std::string::npos) << out;
  // The whole walk, in order, as hello_xr saw it.
  size_t at = 0;
  for (const char* step : {"XR_SESSION_STATE_UNKNOWN->XR_SESSION_STATE_IDLE", "XR_SESSION_STATE_IDLE->XR_SESSION_STATE_READY",
                           "XR_SESSION_STATE_READY->XR_SESSION_STATE_SYNCHRONIZED",
                           "XR_SESSION_STATE_SYNCHRONIZED->XR_SESSION_STATE_VISIBLE",
                           "XR_SESSION_STATE_VISIBLE->XR_SESSION_STATE_FOCUSED"}) {
    at = out.find(step, at);
    ASSERT_NE(at, std::string::npos) << step << "\n" << out;
  }
  // Its quit path destroys the session and the instance while the session runs.
  EXPECT_NE(out.find("Tavrel: Session destroyed"), std::string::npos) << out;
  EXPECT_NE(out.find("Tavrel: Instance destroyed"), std::string::npos) << out;

  std::ifstream file(dump);
  std::stringstream text;
  text << file.rdbuf();
  const size_t frames = CountOf(text.str(), "XrResult xrEndFrame\n");
  std::printf("hello_xr -g %s: %zu xrEndFrame calls\n", GetParam(), frames);
  // Ten seconds of rendering at even a slow software pace.
  EXPECT_GE(frames, 100u);
  // Both validation layers ran and said nothing.
  EXPECT_NE(out.find("Core Validation output type"), std::string::npos) << out;
  EXPECT_NE(out.find("VK_LAYER_KHRONOS_validation"), std::string::npos) << out;
  EXPECT_EQ(out.find("Validation Error"), std::string::npos) << out;
  EXPECT_EQ(out.find("VUID"), std::string::npos) << out;
  EXPECT_EQ(out.find("VALID_ERROR"), std::string::npos) << out;
  std::printf("%s\n", out.substr(0, 4000).c_str());
}

INSTANTIATE_TEST_SUITE_P(Apis, HelloXrTest, ::testing::Values("Vulkan", "Vulkan2"));

}  // namespace
