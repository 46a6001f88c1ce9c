#!/usr/bin/env bash
# Runs a command whose processes go through the Khronos loader, in a
# sanitizer build, and keeps LeakSanitizer strict about everything but the
# loader's own leaks.
#
# Debian's loader leaks a record per instance and carries no symbols, so a
# suppression can only name its module; and a module suppression matches
# any frame of a leak's stack, which would also hide whatever a runtime
# leaks under the loader's trampolines. Instead every process writes its
# report to a file here, and a leak counts as the loader's only when the
# code that allocated it (the first frame past the allocator and the C++
# library's templates) lies in the loader.
#   loader_leak_filter.sh COMMAND [ARGS...]
set -u
here=$(cd "$(dirname "$0")" && pwd)
reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}exitcode=0:log_path=$reports/sanitizer"

"$@"
status=$?

shopt -s nullglob
files=("$reports"/sanitizer.*)
if [ ${#files[@]} -gt 0 ]; then
  if ! awk -f "$here/loader_leak_filter.awk" "${files[@]}" >&2; then
    [ "$status" -eq 0 ] && status=1
  fi
fi
exit "$status"
