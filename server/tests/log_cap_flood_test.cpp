// server.log under a flood: bad datagrams on the client-log port, whose
// lines the receiver writes, while other sources keep logging. The file is
// rotated at the cap (KEST_LOG_MAX_BYTES=16384 here): it and its one older
// copy stay bounded, every line stays whole and the newest line is kept.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <thread>

#include "clientlog/clientlog_receiver.h"
#include "diag/diag_log.h"
#include "loopback_helpers.h"
#include "protocol/wire_constants.h"
#include "test_folders.h"

using namespace tavsrv;
using namespace tavsrv::testing_support;
namespace fs = std::filesystem;

namespace {

constexpr uintmax_t kCap = 16384;
// Writers that checked the size at the same moment may each add one line.
constexpr uintmax_t kSlack = 4 * 512;

std::vector<std::string> lines_of(const fs::path& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

}  // namespace

TEST(LogCapFlood, ServerLogStaysBoundedAndKeepsTheNewestLines) {
  TempHome home;
  auto receiver = clientlog::spawn_receiver();
  ASSERT_TRUE(receiver.listening());

  std::atomic<bool> flooding{true};
  std::thread flood([&] {
    auto client = client_socket();
    std::mt19937 rng(181818);
    while (flooding.load()) {
      std::vector<uint8_t> bytes(1 + rng() % 400);
      for (auto& b : bytes) b = static_cast<uint8_t>(rng());
      send(client, bytes, protocol::kClientLogPort);
    }
  });
  std::vector<std::thread> sources;
  for (int source = 0; source < 2; ++source) {
    sources.emplace_back([source] {
      for (int n = 0; n < 2000; ++n)
        diag::diag_log("[Server] flood source " + std::to_string(source) + " line " + std::to_string(n) + " " +
                       std::string(80, '.'));
    });
  }
  for (auto& thread : sources) thread.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // the client-log rate limit's window
  flooding = false;
  flood.join();
  receiver.stop();
  diag::diag_log("[Server] flood over");

  const fs::path current = home.logs() / "server.log";
  const fs::path older = home.logs() / "server.log.1";
  ASSERT_TRUE(fs::exists(older)) << "about 400 KB were written through a 16 KB cap";
  EXPECT_FALSE(fs::exists(home.logs() / "server.log.2"));
  const std::regex stamped("[0-9]+ .*");
  for (const fs::path& path : {current, older}) {
    EXPECT_LE(fs::file_size(path), kCap + kSlack) << path;
    for (const std::string& line : lines_of(path)) EXPECT_TRUE(std::regex_match(line, stamped)) << path << ": " << line;
  }
  const auto newest = lines_of(current);
  ASSERT_FALSE(newest.empty());
  EXPECT_NE(newest.back().find("[Server] flood over"), std::string::npos) << newest.back();
}
