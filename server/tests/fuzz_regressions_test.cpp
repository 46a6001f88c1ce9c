// Replays every input kept under fuzz_regressions/<target>/ through the
// parser entry the fuzz target of that name uses. Inputs that once crashed a
// parser stay here so the fault cannot come back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz_entries.h"

namespace fs = std::filesystem;

TEST(FuzzRegressions, EveryKeptInputIsHandled) {
  const fs::path root = QV_FUZZ_REGRESSIONS_DIR;
  ASSERT_TRUE(fs::is_directory(root)) << root;
  size_t replayed = 0;
  for (const auto& target_dir : fs::directory_iterator(root)) {
    if (!target_dir.is_directory()) continue;
    const std::string target = target_dir.path().filename().string();
    const auto entry = tavsrv::fuzz::entry_for(target);
    ASSERT_NE(entry, nullptr) << "no parser entry named " << target;
    for (const auto& file : fs::directory_iterator(target_dir.path())) {
      std::ifstream in(file.path(), std::ios::binary);
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
      SCOPED_TRACE(file.path().string());
      entry(bytes.data(), bytes.size());
      ++replayed;
    }
  }
  EXPECT_GE(replayed, 6u);
}
