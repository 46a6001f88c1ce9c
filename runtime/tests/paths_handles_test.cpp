/*
 * Tests path interning and handle lookup through the Runtime singleton. The same string always
 * maps to the same XrPath and a new string gets a larger value. PathToString follows the two-call
 * pattern: ask for the size, then fill a buffer. Malformed path strings are refused. Handles carry
 * a kind, resolve only to objects of that kind, and are never handed out again after their object
 * is destroyed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "entry/path_rules.h"
#include "entry/runtime.h"
#include "instance/debug_utils_messenger.h"
#include "instance/instance.h"

namespace tavrel {
namespace {

TEST(Paths, RoundTrip) {
  Runtime& runtime = Runtime::Get();
  XrPath first = XR_NULL_PATH, again = XR_NULL_PATH;
  ASSERT_EQ(runtime.StringToPath("/user/hand/left", &first), XR_SUCCESS);
  EXPECT_NE(first, XR_NULL_PATH);
  ASSERT_EQ(runtime.StringToPath("/user/hand/left", &again), XR_SUCCESS);
  EXPECT_EQ(first, again);

  uint32_t count = 0;
  EXPECT_EQ(runtime.PathToString(first, 0, &count, nullptr), XR_SUCCESS);
  // The count includes the terminating null: "/user/hand/left" has 15 characters, so 16.
  EXPECT_EQ(count, 16u);
  char small[8];
  // An 8-byte buffer is too small, and the call still reports the required 16.
  EXPECT_EQ(runtime.PathToString(first, sizeof(small), &count, small), XR_ERROR_SIZE_INSUFFICIENT);
  EXPECT_EQ(count, 16u);
  char buffer[32];
  EXPECT_EQ(runtime.PathToString(first, sizeof(buffer), &count, buffer), XR_SUCCESS);
  EXPECT_STREQ(buffer, "/user/hand/left");
  EXPECT_EQ(runtime.GetPathString(first), "/user/hand/left");
  // A nonzero capacity with a null buffer, or a null count pointer, fails validation.
  EXPECT_EQ(runtime.PathToString(first, 32, &count, nullptr), XR_ERROR_VALIDATION_FAILURE);
  EXPECT_EQ(runtime.PathToString(first, 32, nullptr, buffer), XR_ERROR_VALIDATION_FAILURE);
}

TEST(Paths, DistinctStringsGetIncreasingValues) {
  XrPath a = 0, b = 0;
  ASSERT_EQ(Runtime::Get().StringToPath("/interaction_profiles/khr/simple_controller", &a), XR_SUCCESS);
  ASSERT_EQ(Runtime::Get().StringToPath("/interaction_profiles/khr/simple_controller/x", &b), XR_SUCCESS);
  EXPECT_GT(b, a);
}

// The longest accepted path is a slash plus 254 characters, 255 in all, and one more is refused. A
// component that is exactly "." or ".." is rejected, but "..x" is allowed. Uppercase letters,
// spaces, empty components and a trailing slash are rejected.
TEST(Paths, MalformedStrings) {
  const std::string too_long = "/" + std::string(255, 'a');
  const std::string longest = "/" + std::string(254, 'a');
  const std::pair<std::string, XrResult> cases[] = {
      {"user/hand", XR_ERROR_PATH_FORMAT_INVALID},   {"/user/", XR_ERROR_PATH_FORMAT_INVALID},
      {"/user//hand", XR_ERROR_PATH_FORMAT_INVALID}, {"/user/./hand", XR_ERROR_PATH_FORMAT_INVALID},
      {"/user/../x", XR_ERROR_PATH_FORMAT_INVALID},  {"/User", XR_ERROR_PATH_FORMAT_INVALID},
      {"/", XR_ERROR_PATH_FORMAT_INVALID},           {"", XR_ERROR_PATH_FORMAT_INVALID},
      {"/a b", XR_ERROR_PATH_FORMAT_INVALID},        {too_long, XR_ERROR_PATH_FORMAT_INVALID},
      {longest, XR_SUCCESS},                         {"/a.b/c-d/e_f/0", XR_SUCCESS},
      {"/..x", XR_SUCCESS},
  };
  for (const auto& [text, expected] : cases) {
    XrPath path = 0;
    EXPECT_EQ(Runtime::Get().StringToPath(text.c_str(), &path), expected) << text.size() << " " << text.substr(0, 20);
  }
  XrPath path = 0;
  EXPECT_EQ(Runtime::Get().StringToPath(nullptr, &path), XR_ERROR_VALIDATION_FAILURE);
  EXPECT_EQ(Runtime::Get().StringToPath("/user", nullptr), XR_ERROR_VALIDATION_FAILURE);
}

TEST(Paths, UnassignedValuesAreInvalid) {
  uint32_t count = 0;
  EXPECT_EQ(Runtime::Get().PathToString(XR_NULL_PATH, 0, &count, nullptr), XR_ERROR_PATH_INVALID);
  // A value never handed out is invalid, just like XR_NULL_PATH, and GetPathString returns an
  // empty string for it.
  EXPECT_EQ(Runtime::Get().PathToString(0xFFFFFFFFull, 0, &count, nullptr), XR_ERROR_PATH_INVALID);
  EXPECT_EQ(Runtime::Get().GetPathString(0xFFFFFFFFull), "");
}

// Eight threads intern the same new string at once; all of them must get one value, so looking up
// and adding a string cannot race into two entries.
TEST(Paths, ConcurrentInterningAgrees) {
  std::vector<XrPath> results(8, 0);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&, i] { Runtime::Get().StringToPath("/user/concurrent/path", &results[i]); });
  }
  for (auto& t : threads) t.join();
  for (XrPath value : results) EXPECT_EQ(value, results[0]);
}

// A single-level name allows lowercase letters, digits, '.', '-' and '_', with no slash; an empty
// or null name is refused.
TEST(Paths, SingleLevelNames) {
  EXPECT_TRUE(IsValidSingleLevelPathName("grab_object"));
  EXPECT_TRUE(IsValidSingleLevelPathName("a.b-c_0"));
  EXPECT_FALSE(IsValidSingleLevelPathName("Grab"));
  EXPECT_FALSE(IsValidSingleLevelPathName("a/b"));
  EXPECT_FALSE(IsValidSingleLevelPathName(""));
  EXPECT_FALSE(IsValidSingleLevelPathName(nullptr));
}

TEST(Handles, KindsAreCheckedAndValuesNeverReused) {
  auto instance = std::make_unique<Instance>(XR_MAKE_VERSION(1, 0, 0), std::vector<std::string>{});
  XrDebugUtilsMessengerCreateInfoEXT info{XR_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
  auto messenger = std::make_unique<DebugUtilsMessengerState>(instance.get(), info);
  uint64_t instance_handle = instance->Handle();
  uint64_t messenger_handle = messenger->Handle();
  // Instances and messengers take values from one increasing sequence, so the messenger created
  // later gets the larger handle.
  EXPECT_GT(messenger_handle, instance_handle);

  EXPECT_EQ(Runtime::FromHandle<Instance>(instance_handle), instance.get());
  EXPECT_EQ(Runtime::FromHandle<DebugUtilsMessengerState>(messenger_handle), messenger.get());
  // A handle of one kind is not found as another kind.
  EXPECT_EQ(Runtime::FromHandle<DebugUtilsMessengerState>(instance_handle), nullptr);
  EXPECT_EQ(Runtime::FromHandle<Instance>(messenger_handle), nullptr);
  // Zero never resolves to an object.
  EXPECT_EQ(Runtime::FromHandle<Instance>(uint64_t{0}), nullptr);

  messenger.reset();
  EXPECT_EQ(Runtime::FromHandle<DebugUtilsMessengerState>(messenger_handle), nullptr);
  auto next = std::make_unique<DebugUtilsMessengerState>(instance.get(), info);
  EXPECT_GT(next->Handle(), messenger_handle) << "a destroyed object's value is never handed out again";
  // The second messenger holds the instance pointer, so it is released before the instance.
  next.reset();
  instance.reset();
  EXPECT_EQ(Runtime::FromHandle<Instance>(instance_handle), nullptr);
}

}  // namespace
}  // namespace tavrel
