/*
 * Checks the order in which ManifestLocator::resolve picks a runtime manifest. It adds candidate
 * files one at a time to a scratch tree, and each new candidate that ranks higher must win. The
 * expected order runs from the home fallback, through share/openxr/1, the build's runtime folder
 * and the second argument, up to a file beside the program.
 */
#include "ManifestLocator.h"

#include <QDir>

#include <gtest/gtest.h>

#include "test_environment.h"

namespace {

TEST(ManifestLocator, SearchOrder) {
  const QString base = kesttest::root() + "/manifest-tree";
  QDir(base).removeRecursively();
  const QString program = base + "/build/dashboard";
  QDir().mkpath(program);
  const QString home = base + "/home";
  const QString fallback = home + "/Projects/Quorvane/runtime/quorvane_runtime.json";

  // With nothing created yet, the fallback path is returned even though no file exists there.
  EXPECT_EQ(ManifestLocator::resolve(program, "", home), fallback);
  kesttest::writeFile(base + "/build/share/openxr/1/quorvane_runtime.json", "{}");
  // A file under the runtime's own name in share/openxr/1 does not count; only the
  // openxr_-prefixed name there is accepted.
  EXPECT_EQ(ManifestLocator::resolve(program, "", home), fallback) << "installed under its own name only";
  kesttest::writeFile(base + "/build/share/openxr/1/openxr_quorvane.json", "{}");
  EXPECT_EQ(ManifestLocator::resolve(program, "", home), base + "/build/share/openxr/1/openxr_quorvane.json");
  kesttest::writeFile(base + "/build/runtime/quorvane_runtime.json", "{}");
  EXPECT_EQ(ManifestLocator::resolve(program, "", home), base + "/build/runtime/quorvane_runtime.json");
  EXPECT_EQ(ManifestLocator::resolve(program, "/env/manifest.json", home), "/env/manifest.json");
  kesttest::writeFile(program + "/quorvane_runtime.json", "{}");
  EXPECT_EQ(ManifestLocator::resolve(program, "/env/manifest.json", home), program + "/quorvane_runtime.json");
}

}  // namespace
