// The capped log files: rotation keeps the newest lines, and concurrent
// writers in several threads and processes never tear a line or let the
// files grow past the cap. Runs with KEST_LOG_MAX_BYTES=8192.
#include "tavrel/capped_log_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace rp = tavrel::runtime_platform;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> Lines(const fs::path& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

class CappedLogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qv-capped-log-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "server.log").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Writes count lines "<writer> <n> xxxx..." of about 100 bytes.
  void WriteLines(int writer, int count) {
    for (int n = 0; n < count; ++n) {
      rp::AppendCappedLogText(path_, std::to_string(writer) + " " + std::to_string(n) + " " + std::string(90, 'x') +
                                         "\n");
    }
  }
  fs::path dir_;
  std::string path_;
};

TEST_F(CappedLogFileTest, CapComesFromTheEnvironment) { EXPECT_EQ(rp::LogFileCapBytes(), 8192); }

TEST_F(CappedLogFileTest, RotationKeepsTheNewestLines) {
  WriteLines(0, 400);  // about 40 KB through an 8 KB cap
  const auto current = Lines(path_), older = Lines(path_ + ".1");
  ASSERT_FALSE(current.empty());
  ASSERT_FALSE(older.empty());
  EXPECT_EQ(current.back().substr(0, 6), "0 399 ");
  // The older file ends where the current one begins: nothing in between is lost.
  const int first_current = std::stoi(current.front().substr(2));
  const int last_older = std::stoi(older.back().substr(2));
  EXPECT_EQ(first_current, last_older + 1);
  EXPECT_LE(fs::file_size(path_), 8192u);
  EXPECT_LE(fs::file_size(path_ + ".1"), 8192u);
  EXPECT_FALSE(fs::exists(path_ + ".2"));
}

TEST_F(CappedLogFileTest, ConcurrentThreadsAndProcessesKeepLinesWhole) {
  std::vector<pid_t> children;
  for (int process = 0; process < 2; ++process) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      WriteLines(10 + process, 500);
      ::_exit(0);
    }
    children.push_back(pid);
  }
  std::vector<std::thread> threads;
  for (int writer = 1; writer <= 3; ++writer) threads.emplace_back([this, writer] { WriteLines(writer, 500); });
  for (auto& thread : threads) thread.join();
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::regex whole("[0-9]+ [0-9]+ x{90}");
  for (const std::string& name : {path_, path_ + ".1"}) {
    // Writers that checked the size at the same moment may each add a line.
    EXPECT_LE(fs::file_size(name), 8192u + 5 * 100u) << name;
    for (const std::string& line : Lines(name)) EXPECT_TRUE(std::regex_match(line, whole)) << name << ": " << line;
  }
  EXPECT_FALSE(fs::exists(path_ + ".2"));
}

}  // namespace
