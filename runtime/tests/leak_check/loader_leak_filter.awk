# Reads sanitizer reports, prints every part that is not a leak allocated
# by the Khronos loader itself, and exits 1 when anything was printed.

function allocator_or_template(frame) {
  return frame ~ / in (operator new|operator delete|malloc|calloc|realloc|strdup|strndup|__interceptor_|std::|__gnu_cxx::)/ ||
         frame ~ /\/usr\/include\/c\+\+\//
}

# The loader's when the first frame past the allocator lies in it.
function loader_owned(block,    lines, n, i) {
  n = split(block, lines, "\n")
  for (i = 2; i <= n; i++) {
    if (lines[i] !~ /^ *#[0-9]+ /) continue
    if (lines[i] ~ /^ *#0 /) continue
    if (allocator_or_template(lines[i])) continue
    return lines[i] ~ /libopenxr_loader\.so/
  }
  return 0
}

function end_block() {
  if (block != "" && !loader_owned(block)) {
    print block_file ":"
    print block "\n"
    kept++
  }
  block = ""
}

FNR == 1 { end_block(); in_suppressions = 0 }
/^(Direct|Indirect) leak of / { end_block(); block = $0; block_file = FILENAME; next }
block != "" && /^$/ { end_block(); next }
block != "" { block = block "\n" $0; next }
# The report's own framing.
/^=+$/ || /^-+$/ || /^$/ { next }
/ERROR: LeakSanitizer: detected memory leaks/ { next }
/^SUMMARY: AddressSanitizer: [0-9]+ byte\(s\) leaked/ { next }
/^Suppressions used:/ { in_suppressions = 1; next }
in_suppressions && /^ *count +bytes +template/ { next }
in_suppressions && /^ *[0-9]+ +[0-9]+ / { next }
# Anything else (another sanitizer's report) is kept whole.
{ print FILENAME ": " $0; kept++ }
END { end_block(); exit kept > 0 ? 1 : 0 }
