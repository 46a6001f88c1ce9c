# Install folders (GNUInstallDirs). The runtime library goes to the multiarch
# library folder (lib/x86_64-linux-gnu on Debian) under every prefix;
# GNUInstallDirs alone chooses it only for the prefix /usr.
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT DEFINED CMAKE_INSTALL_LIBDIR)
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "Object code libraries (LIBDIR)")
endif()
include(GNUInstallDirs)

# Where runtimes put their OpenXR manifest, relative to the prefix.
set(QV_MANIFEST_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/openxr/1)
# The libraries only our own programs load (the GPU stand-in), kept out of
# the public library folder; installed programs find them by RPATH.
set(QV_PRIVATE_LIB_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/quorvane)

# qv_install_program(TARGET COMPONENT): TARGET into bin/, finding the private
# libraries relative to itself.
function(qv_install_program target component)
  file(RELATIVE_PATH private_dir ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${QV_PRIVATE_LIB_INSTALL_DIR})
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${private_dir}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
endfunction()

# Installing and packaging build nothing: build the installed programs first
# (README, "Install"), so that neither starts the build of every test.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
