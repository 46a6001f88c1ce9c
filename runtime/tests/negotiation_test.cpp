/*
 * Tests the runtime's loader negotiation entry, reached through Runtime(). A valid loader info
 * gets interface version 1, API version 1.1.57 and a getInstanceProcAddr. Each refused case starts
 * from ValidLoaderInfo and EmptyRuntimeRequest and spoils a single field, and the refusal must
 * return XR_ERROR_INITIALIZATION_FAILED without writing any byte of the request. Null info or
 * request pointers are refused the same way.
 */
#include <cstring>
#include <functional>

#include "entry_test_support.h"

namespace qvtest {
namespace {

TEST(Negotiation, AnswersWithInterfaceAndApiVersion) {
  ASSERT_NE(Runtime().negotiate, nullptr);
  XrNegotiateLoaderInfo info = ValidLoaderInfo();
  XrNegotiateRuntimeRequest request = EmptyRuntimeRequest();
  ASSERT_EQ(Runtime().negotiate(&info, &request), XR_SUCCESS);
  EXPECT_EQ(request.runtimeInterfaceVersion, 1u);
  EXPECT_EQ(request.runtimeApiVersion, XR_MAKE_VERSION(1, 1, 57));
  EXPECT_NE(request.getInstanceProcAddr, nullptr);
  // Both structures are pinned at 40 bytes, so the struct size cases below (32 and 48) really
  // differ from the expected size.
  EXPECT_EQ(sizeof(XrNegotiateLoaderInfo), 40u);
  EXPECT_EQ(sizeof(XrNegotiateRuntimeRequest), 40u);
}

TEST(Negotiation, RefusedCasesWriteNothing) {
  struct Case {
    const char* name;
    std::function<void(XrNegotiateLoaderInfo&, XrNegotiateRuntimeRequest&)> spoil;
  };
  // Together with AcceptedApiRange, these cases show where the minimum API version is accepted:
  // 1.0.99 passes, while 1.1.0 and anything below 0.1.0 are refused.
  const Case cases[] = {
      {"loader struct type", [](auto& i, auto&) { i.structType = XR_LOADER_INTERFACE_STRUCT_RUNTIME_REQUEST; }},
      {"loader struct version", [](auto& i, auto&) { i.structVersion = 2; }},
      {"loader struct size", [](auto& i, auto&) { i.structSize = 32; }},
      {"request struct type", [](auto&, auto& r) { r.structType = XR_LOADER_INTERFACE_STRUCT_LOADER_INFO; }},
      {"request struct version", [](auto&, auto& r) { r.structVersion = 0; }},
      {"request struct size", [](auto&, auto& r) { r.structSize = 48; }},
      {"min interface above 1", [](auto& i, auto&) { i.minInterfaceVersion = 2; }},
      {"max interface zero", [](auto& i, auto&) { i.maxInterfaceVersion = 0; }},
      {"min api 1.1.0", [](auto& i, auto&) { i.minApiVersion = XR_MAKE_VERSION(1, 1, 0); }},
      {"min api below 0.1.0", [](auto& i, auto&) { i.minApiVersion = XR_MAKE_VERSION(0, 0, 9); }},
  };
  for (const Case& c : cases) {
    XrNegotiateLoaderInfo info = ValidLoaderInfo();
    XrNegotiateRuntimeRequest request = EmptyRuntimeRequest();
    c.spoil(info, request);
    // The copy is taken after spoiling, so memcmp shows that a refusal leaves no partial answer
    // behind.
    XrNegotiateRuntimeRequest before = request;
    EXPECT_EQ(Runtime().negotiate(&info, &request), XR_ERROR_INITIALIZATION_FAILED) << c.name;
    EXPECT_EQ(std::memcmp(&before, &request, sizeof(request)), 0) << c.name;
  }
  XrNegotiateLoaderInfo info = ValidLoaderInfo();
  XrNegotiateRuntimeRequest request = EmptyRuntimeRequest();
  EXPECT_EQ(Runtime().negotiate(nullptr, &request), XR_ERROR_INITIALIZATION_FAILED);
  EXPECT_EQ(Runtime().negotiate(&info, nullptr), XR_ERROR_INITIALIZATION_FAILED);
}

TEST(Negotiation, AcceptedApiRange) {
  for (XrVersion min : {XR_MAKE_VERSION(0, 1, 0), XR_MAKE_VERSION(1, 0, 0), XR_MAKE_VERSION(1, 0, 99)}) {
    XrNegotiateLoaderInfo info = ValidLoaderInfo();
    info.minApiVersion = min;
    // A maximum of zero is still accepted, which shows that only the minimum API version decides.
    info.maxApiVersion = 0;  // not examined
    XrNegotiateRuntimeRequest request = EmptyRuntimeRequest();
    EXPECT_EQ(Runtime().negotiate(&info, &request), XR_SUCCESS) << min;
  }
}

}  // namespace
}  // namespace qvtest
