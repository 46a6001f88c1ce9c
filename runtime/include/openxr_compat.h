// OpenXR declarations that Debian's 1.0.20 headers lack.
//
// The runtime implements OpenXR 1.1 and a few newer extensions. Every item
// below carries the value assigned in the Khronos OpenXR registry and is
// guarded, so a newer openxr.h that already declares it wins.
#pragma once

#include <openxr/openxr.h>
#include <openxr/openxr_platform_defines.h>

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- OpenXR 1.1 core --------------------------------------------------------

#ifndef XR_API_VERSION_1_0
#define XR_API_VERSION_1_0 XR_MAKE_VERSION(1, 0, XR_VERSION_PATCH(XR_CURRENT_API_VERSION))
#endif
#ifndef XR_API_VERSION_1_1
// This takes the patch number from XR_CURRENT_API_VERSION, so with 1.0.20 headers it reads 1.1.20.
#define XR_API_VERSION_1_1 XR_MAKE_VERSION(1, 1, XR_VERSION_PATCH(XR_CURRENT_API_VERSION))
#endif

#ifndef XR_VERSION_1_1
// The whole block is skipped when XR_VERSION_1_1 is defined, so these names never clash with a
// newer header. The result codes are negative because OpenXR errors are negative.
#define XR_ERROR_PERMISSION_INSUFFICIENT ((XrResult)-1000710000)
#define XR_ERROR_EXTENSION_DEPENDENCY_NOT_ENABLED ((XrResult)-1000710001)

// Type tags for the three structures below, which callers place in their type field.
#define XR_TYPE_SPACES_LOCATE_INFO ((XrStructureType)1000471000)
#define XR_TYPE_SPACE_LOCATIONS ((XrStructureType)1000471001)
#define XR_TYPE_SPACE_VELOCITIES ((XrStructureType)1000471002)

// This has the same value as XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR_EXT, so the core name and the
// extension name compare equal.
#define XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR ((XrReferenceSpaceType)1000426000)

#define XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO_WITH_FOVEATED_INSET ((XrViewConfigurationType)1000037000)

// Asks for spaceCount spaces, each located relative to baseSpace at time; spaces points to
// spaceCount handles.
typedef struct XrSpacesLocateInfo {
  XrStructureType type;
  const void* XR_MAY_ALIAS next;
  XrSpace baseSpace;
  XrTime time;
  uint32_t spaceCount;
  const XrSpace* spaces;
} XrSpacesLocateInfo;

// One result per located space; locationFlags say which parts of pose are valid.
typedef struct XrSpaceLocationData {
  XrSpaceLocationFlags locationFlags;
  XrPosef pose;
} XrSpaceLocationData;

// The caller supplies locations with locationCount entries, which in the OpenXR API must equal the
// spaceCount of the request.
typedef struct XrSpaceLocations {
  XrStructureType type;
  void* XR_MAY_ALIAS next;
  uint32_t locationCount;
  XrSpaceLocationData* locations;
} XrSpaceLocations;

// One velocity per located space; velocityFlags say which of the two vectors are valid.
typedef struct XrSpaceVelocityData {
  XrSpaceVelocityFlags velocityFlags;
  XrVector3f linearVelocity;
  XrVector3f angularVelocity;
} XrSpaceVelocityData;

// In OpenXR this is chained through next of XrSpaceLocations to ask for velocities as well as
// poses.
typedef struct XrSpaceVelocities {
  XrStructureType type;
  void* XR_MAY_ALIAS next;
  uint32_t velocityCount;
  XrSpaceVelocityData* velocities;
} XrSpaceVelocities;

// The signature xrLocateSpaces is returned under through the instance's getInstanceProcAddr.
typedef XrResult(XRAPI_PTR* PFN_xrLocateSpaces)(XrSession session, const XrSpacesLocateInfo* locateInfo,
                                                XrSpaceLocations* spaceLocations);
#endif  // XR_VERSION_1_1

// ---- XR_KHR_locate_spaces (the 1.1 function under its extension name) -----
#ifndef XR_KHR_locate_spaces
#define XR_KHR_LOCATE_SPACES_EXTENSION_NAME "XR_KHR_locate_spaces"
// This has the same signature as PFN_xrLocateSpaces, so one implementation can answer to both
// names.
typedef XrResult(XRAPI_PTR* PFN_xrLocateSpacesKHR)(XrSession session, const XrSpacesLocateInfo* locateInfo,
                                                   XrSpaceLocations* spaceLocations);
#endif

// ---- XR_EXT_local_floor (promoted to 1.1 core) ------------------------------
#ifndef XR_EXT_local_floor
#define XR_EXT_LOCAL_FLOOR_EXTENSION_NAME "XR_EXT_local_floor"
// This has the same value as the core LOCAL_FLOOR type.
#define XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR_EXT ((XrReferenceSpaceType)1000426000)
#endif

// ---- XR_KHR_metal_enable ----------------------------------------------------
// Metal objects travel as plain pointers (id<MTL...> on macOS, the GPU
// stand-in's objects on Linux).
#ifndef XR_KHR_metal_enable
#define XR_KHR_METAL_ENABLE_EXTENSION_NAME "XR_KHR_metal_enable"
// Type tags for the three Metal structures below.
#define XR_TYPE_GRAPHICS_BINDING_METAL_KHR ((XrStructureType)1000029000)
#define XR_TYPE_SWAPCHAIN_IMAGE_METAL_KHR ((XrStructureType)1000029001)
#define XR_TYPE_GRAPHICS_REQUIREMENTS_METAL_KHR ((XrStructureType)1000029002)

// The application passes its command queue in the session-creation chain.
typedef struct XrGraphicsBindingMetalKHR {
  XrStructureType type;
  const void* XR_MAY_ALIAS next;
  void* XR_MAY_ALIAS commandQueue;
} XrGraphicsBindingMetalKHR;

// Each enumerated swapchain image hands back one texture pointer.
typedef struct XrSwapchainImageMetalKHR {
  XrStructureType type;
  const void* XR_MAY_ALIAS next;
  void* XR_MAY_ALIAS texture;
} XrSwapchainImageMetalKHR;

// next and metalDevice are non-const because the runtime writes the device back into this
// structure.
typedef struct XrGraphicsRequirementsMetalKHR {
  XrStructureType type;
  void* XR_MAY_ALIAS next;
  void* XR_MAY_ALIAS metalDevice;
} XrGraphicsRequirementsMetalKHR;

// This fills graphicsRequirements for the given system before a Metal session is created.
typedef XrResult(XRAPI_PTR* PFN_xrGetMetalGraphicsRequirementsKHR)(
    XrInstance instance, XrSystemId systemId, XrGraphicsRequirementsMetalKHR* graphicsRequirements);
#endif  // XR_KHR_metal_enable

// ---- XR_EXT_hand_interaction (interaction profile only, no new types) -------
#ifndef XR_EXT_hand_interaction
#define XR_EXT_HAND_INTERACTION_EXTENSION_NAME "XR_EXT_hand_interaction"
#endif

// ---- XR_META_touch_controller_plus (interaction profile only) ---------------
#ifndef XR_META_touch_controller_plus
#define XR_META_TOUCH_CONTROLLER_PLUS_EXTENSION_NAME "XR_META_touch_controller_plus"
#endif

// ---- Loader negotiation ----------------------------------------------------
// Debian's 1.0.20 package does not install the loader interface header.
#ifndef XR_LOADER_INFO_STRUCT_VERSION
#define XR_LOADER_INFO_STRUCT_VERSION 1
// Version numbers that the loader and runtime compare when negotiating; the loader side fills its
// structure with XR_LOADER_INFO_STRUCT_VERSION.
#define XR_RUNTIME_INFO_STRUCT_VERSION 1
#define XR_CURRENT_LOADER_RUNTIME_VERSION 1

// These values go in structType, so each side can check what kind of structure it was handed.
typedef enum XrLoaderInterfaceStructs {
  XR_LOADER_INTERFACE_STRUCT_UNINTIALIZED = 0,
  XR_LOADER_INTERFACE_STRUCT_LOADER_INFO = 1,
  XR_LOADER_INTERFACE_STRUCT_API_LAYER_REQUEST = 2,
  XR_LOADER_INTERFACE_STRUCT_RUNTIME_REQUEST = 3,
  XR_LOADER_INTERFACE_STRUCT_API_LAYER_CREATE_INFO = 4,
  XR_LOADER_INTERFACE_STRUCT_API_LAYER_NEXT_INFO = 5,
} XrLoaderInterfaceStructs;

// Filled by the loader with the ranges of interface and API versions it accepts; structVersion and
// structSize let the runtime check the layout before reading it.
typedef struct XrNegotiateLoaderInfo {
  XrLoaderInterfaceStructs structType;
  uint32_t structVersion;
  size_t structSize;
  uint32_t minInterfaceVersion;
  uint32_t maxInterfaceVersion;
  XrVersion minApiVersion;
  XrVersion maxApiVersion;
} XrNegotiateLoaderInfo;

// The runtime fills in its chosen interface and API versions and the getInstanceProcAddr through
// which every other function is found.
typedef struct XrNegotiateRuntimeRequest {
  XrLoaderInterfaceStructs structType;
  uint32_t structVersion;
  size_t structSize;
  uint32_t runtimeInterfaceVersion;
  XrVersion runtimeApiVersion;
  PFN_xrGetInstanceProcAddr getInstanceProcAddr;
} XrNegotiateRuntimeRequest;

// The signature of the entry point the runtime exports for the loader to call first.
typedef XrResult(XRAPI_PTR* PFN_xrNegotiateLoaderRuntimeInterface)(const XrNegotiateLoaderInfo* loaderInfo,
                                                                   XrNegotiateRuntimeRequest* runtimeRequest);
#endif  // XR_LOADER_INFO_STRUCT_VERSION

#ifdef __cplusplus
}
#endif
