#!/usr/bin/env bash
# The loader leak filter forgives the loader's own leaks and nothing else:
# a runtime that leaks in xrCreateInstance fails the run and is named, the
# same runtime without its leak passes, though the loader leaks in both.
#   leak_check_test.sh FILTER APP MANIFEST
set -u
filter=$1 app=$2 manifest=$3
export XR_RUNTIME_JSON=$manifest ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
fail() { echo "FAIL: $*"; exit 1; }

out=$(bash "$filter" "$app" 2>&1); status=$?
echo "$out"
[ "$status" -ne 0 ] || fail "the planted leak was forgiven"
grep -q "PlantedLeakInCreateInstance" <<<"$out" || fail "the planted leak's allocating function is not named"
grep -q "libopenxr_loader.so.*+0x" <<<"$(grep -A2 'leak of' <<<"$out" | grep '#1 ')" &&
  fail "a leak the loader allocated itself was reported"

out=$(QV_LEAKY_RUNTIME_CLEAN=1 bash "$filter" "$app" 2>&1); status=$?
echo "$out"
[ "$status" -eq 0 ] || fail "the loader's own leaks failed a clean run"
echo "leak check: the runtime's leak is reported, the loader's are not"
