# Debian packages, made with "cpack -G DEB" in the build folder once the
# installed programs are built (README, "Install"):
#   quorvane        the runtime library, its manifest and KestDashboard
#   quorvane-tools  headset-sim and xr-sample
# Their run-time dependencies are worked out from the binaries
# (dpkg-shlibdeps).
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VENDOR Quorvane)
set(CPACK_PACKAGE_CONTACT "Quorvane developers <quorvane@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "OpenXR runtime that streams an application's frames to a headset")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime tools)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The tools load the GPU stand-in from the runtime package; here is where
# dpkg-shlibdeps finds it while the packages are made.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/platform/gpu)

set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
"OpenXR runtime that streams an application's frames to a headset
The runtime paces an OpenXR application's frame loop, encodes its stereo
frames as 10-bit HEVC and streams them over UDP to a headset client, whose
tracking drives the application's views and input. KestDashboard edits the
settings and makes Quorvane the active OpenXR runtime.")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME quorvane)
# Qt finds its display plug-ins at run time; no binary names them.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The encoder opens VAAPI and NVENC through libavcodec at stream start and
# falls back to x265 without them: libva and a VAAPI driver are recommended,
# NVIDIA's encoder library (non-free) suggested, neither required.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS
  "libopenxr-loader1, libopenxr-utils, libva2, libva-drm2, va-driver-all | mesa-va-drivers")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SUGGESTS "libnvidia-encode1")
set(QV_PACKAGE_MANIFEST ${CPACK_PACKAGING_INSTALL_PREFIX}/${QV_MANIFEST_INSTALL_DIR}/openxr_quorvane.json)
set(QV_PACKAGE_DASHBOARD ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/KestDashboard)
configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/prerm.in ${CMAKE_BINARY_DIR}/packaging/runtime/prerm @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/runtime/prerm)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_COMPONENT_TOOLS_DESCRIPTION
"Test programs for the Quorvane OpenXR runtime
headset-sim stands in for the headset client on this machine: it receives,
decodes and reports the stream and sends scripted tracking. xr-sample is a
stereo OpenXR application that draws a moving pattern with its frame index
readable in the pixels.")
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME quorvane-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "quorvane (= ${PROJECT_VERSION})")

include(CPack)
