# qv_add_version_test(TARGET): `TARGET --version` exits 0 and prints exactly
# "<output name> <project version>".
function(qv_add_version_test target)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  add_test(NAME ${target}_version
    COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/expect_version.sh $<TARGET_FILE:${target}> "${name} ${PROJECT_VERSION}")
  set_tests_properties(${target}_version PROPERTIES TIMEOUT 30)
endfunction()

# qv_add_gtest(NAME SOURCES src... [LIBS lib...] [SERIAL] [LOADER] [LABELS l...] [ENV k=v...])
# One GoogleTest program registered as one ctest test. SERIAL tests take the
# "loopback" resource lock: they bind the fixed ports and must not overlap.
# LOADER programs go through the Khronos loader: in a sanitizer build they
# run under the loader leak filter (QV_LOADER_LEAK_FILTER).
function(qv_add_gtest name)
  cmake_parse_arguments(A "SERIAL;LOADER" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  if(A_LOADER)
    add_test(NAME ${name} COMMAND ${QV_LOADER_LEAK_FILTER} $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT})
  if(A_SERIAL)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK loopback)
  endif()
  if(A_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}")
  endif()
  if(A_ENV)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${A_ENV}")
  endif()
endfunction()
