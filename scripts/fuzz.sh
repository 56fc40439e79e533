#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/) and runs one.
#
#   scripts/fuzz.sh TARGET [SECONDS]   fuzz TARGET for SECONDS (60 unless given)
#   scripts/fuzz.sh --list             the targets
#
# With clang and its libFuzzer runtime (Debian: clang, libclang-rt-14-dev) the
# targets are built into build-fuzz/ (or $VELMORA_FUZZ_BUILD) with libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer, and TARGET is fuzzed from
# its seed corpus (fuzz/corpus/TARGET) and the cases found before
# (fuzz/found/TARGET). New inputs go to build-fuzz/corpus/TARGET; a crash, a
# hang or a failed property is written to build-fuzz/artifacts/TARGET/ and
# ends the run with a non-zero status. Keep such an input, once its fault is
# mended, in fuzz/found/TARGET: the tests replay it from then on.
#
# Without clang (or with VELMORA_FUZZ_ENGINE=replay) the same sources are built
# with the normal compiler into build-fuzz-replay/ as programs that replay the
# seed corpus and the found cases once (what CI runs as the tests of label
# "fuzz"); SECONDS is then not used.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELMORA_FUZZ_BUILD:-$top/build-fuzz}"

targets() { sed -n 's/^velmora_fuzz_target(\([a-z_0-9]*\).*/\1/p' "$top/fuzz/CMakeLists.txt"; }

usage() {
  echo "usage: scripts/fuzz.sh TARGET [SECONDS]   (scripts/fuzz.sh --list for the targets)"
}

case "${1:-}" in
  ""|-h|--help) usage; exit $([ -n "${1:-}" ] && echo 0 || echo 2) ;;
  --list) targets; exit 0 ;;
esac
target="$1"
seconds="${2:-60}"
if ! targets | grep -qx "$target"; then
  echo "scripts/fuzz.sh: no fuzz target \"$target\"; there are: $(targets | tr '\n' ' ')" >&2
  exit 2
fi
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "scripts/fuzz.sh: SECONDS must be a whole number above 0, not \"$seconds\"" >&2
  exit 2
fi

# Whether clang can link a libFuzzer program here.
have_libfuzzer() {
  command -v clang >/dev/null && command -v clang++ >/dev/null || return 1
  local probe; probe="$(mktemp -d)"
  printf '#include <cstdint>\n#include <cstddef>\nextern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n' \
    >"$probe/p.cpp"
  clang++ -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1
  local ok=$?; rm -rf "$probe"; return $ok
}

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
jobs="${VELMORA_FUZZ_JOBS:-4}"
seeds=("$top/fuzz/corpus/$target")
[ -d "$top/fuzz/found/$target" ] && seeds+=("$top/fuzz/found/$target")

if [ "${VELMORA_FUZZ_ENGINE:-}" != replay ] && have_libfuzzer; then
  flags="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DVELMORA_FUZZ_ENGINE=libfuzzer >/dev/null
  cmake --build "$build" -j "$jobs" --target "fuzz_$target"
  # Per-target limits: FFmpeg gets a time limit per input, the cache reload
  # room for a whole watch.
  extra=(-timeout=25 -max_len=4096)
  case "$target" in
    track_metadata|track_transcode|artwork) extra=(-timeout=10 -max_len=16384) ;;
    music_cache_reload) extra=(-timeout=25 -max_len=16384) ;;
  esac
  mkdir -p "$build/corpus/$target" "$build/artifacts/$target"
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
  exec "$build/bin/fuzz_$target" "$build/corpus/$target" "${seeds[@]}" \
    -max_total_time="$seconds" -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target/" "${extra[@]}"
else
  [ "${VELMORA_FUZZ_ENGINE:-}" = replay ] ||
    echo "scripts/fuzz.sh: no clang with libFuzzer here; replaying the corpus of $target once instead" >&2
  build="$build-replay"
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
    -DVELMORA_FUZZ_ENGINE=replay >/dev/null
  cmake --build "$build" -j "$jobs" --target "fuzz_$target"
  exec "$build/bin/fuzz_$target" "${seeds[@]}"
fi
