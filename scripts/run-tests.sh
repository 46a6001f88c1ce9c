#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build,
# the AddressSanitizer/UndefinedBehaviorSanitizer build, the ThreadSanitizer
# build of the threaded tests, and bounded fuzzing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# Each stage says how long it took, so that the run's time can be kept short.
stage_start=$(date +%s)
stage() {
  local now
  now=$(date +%s)
  echo "== ($(( now - stage_start )) s) $1"
  stage_start=$now
}

bash scripts/install-deps.sh

# Line tables only (-g1): backtraces keep their lines, and the builds take a
# quarter less time than with full debug information.
stage "normal build"
bash scripts/build.sh build -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
(cd build && ctest --output-on-failure -j2)

stage "sanitizer build (ASan + UBSan)"
bash scripts/build.sh build-asan -DQV_SANITIZE=ON -DQV_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG="-g1" -DCMAKE_CXX_FLAGS_DEBUG="-g1"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$root/platform/video/testing/lsan-x265.supp"
# Programs that load the runtime into a process that is not sanitized
# (Debian's hello_xr) carry the label no-sanitizer. The in-process audio
# tests have not been brought up under the sanitizers yet and run in the
# normal build only.
unverified='^(runtime_audio|runtime_session_audio)'
(cd build-asan && ctest --output-on-failure -j2 -LE no-sanitizer -E "$unverified")

stage "thread sanitizer build (the threaded tests only)"
# The frame loop, the streaming bridge, the streamed input, the engine-shaped
# threads test and the end-to-end stream: every place where application,
# receiver and encoder threads share objects.
tsan_tests=(runtime_frame_test runtime_streaming_test runtime_input_loopback_test runtime_engine_threads_test
            runtime_tracking_history_test
            e2e_first_light_test)
# -O1 with line tables: the reports keep their lines, the build stays short.
cmake -S "$root" -B build-tsan -G Ninja -DQV_TSAN=ON -DQV_BUILD_BENCH=OFF -DQV_BUILD_DASHBOARD=OFF \
  -DCMAKE_BUILD_TYPE=None -DCMAKE_C_FLAGS="-O1 -g1" -DCMAKE_CXX_FLAGS="-O1 -g1" >/dev/null
cmake --build build-tsan -j"$(nproc)" --target "${tsan_tests[@]}"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp"
tsan_regex="^($(IFS='|'; echo "${tsan_tests[*]}"))\$"
(cd build-tsan && ctest --output-on-failure -j2 -R "$tsan_regex")

if [ -x scripts/fuzz.sh ]; then
  stage "bounded fuzzing"
  bash scripts/fuzz.sh
fi
stage "done"
