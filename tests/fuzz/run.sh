#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs them for a bounded time.
#   tests/fuzz/run.sh TARGET SECONDS   one target: viewer, renderer, input_stream, convert, pictures, signals,
#                                      fonts or sauce
#   tests/fuzz/run.sh all SECONDS      every target, one after another, SECONDS each
#   tests/fuzz/run.sh TARGET FILE...   runs the target once on each file (a crash to replay)
# Environment: FUZZ_BUILD the build folder (build-fuzz), FUZZ_FORKS worker
# processes per target (1), FUZZ_MAX_LEN the longest input tried (4096; for
# fonts 70000, room for a PSF2 font of 512 glyphs of 8 x 16 and its table).
# What the fuzzer adds is kept in FUZZ_BUILD/corpus/TARGET, crashes in
# FUZZ_BUILD/artifacts/TARGET; the seeds in tests/fuzz/corpus stay as they are.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
targets=(viewer renderer input_stream convert pictures signals fonts sauce)

usage() {
    sed -n '3,6p' "$0" >&2
    exit 2
}

[ $# -ge 2 ] || usage
target=$1
shift
if [ "$target" = all ]; then
    selected=("${targets[@]}")
else
    [[ " ${targets[*]} " == *" $target "* ]] || usage
    selected=("$target")
fi

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNOOK_FUZZ=ON \
    -DBUILD_TESTING=OFF -DVARNOOK_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${selected[@]/#/fuzz_}" >/dev/null

binary() { echo "$build/tests/fuzz/fuzz_$1"; }

if [[ ! "$1" =~ ^[0-9]+$ ]]; then
    [ ${#selected[@]} -eq 1 ] || usage
    exec "$(binary "$target")" "$@"
fi
seconds=$1

for name in "${selected[@]}"; do
    corpus=$build/corpus/$name
    artifacts=$build/artifacts/$name
    mkdir -p "$corpus" "$artifacts"
    forks=()
    [ "${FUZZ_FORKS:-1}" -gt 1 ] && forks=(-fork="$FUZZ_FORKS")
    max_len=${FUZZ_MAX_LEN:-4096}
    [ "$name" = fonts ] && max_len=${FUZZ_MAX_LEN:-70000}
    echo "fuzzing $name for ${seconds}s" >&2
    "$(binary "$name")" "${forks[@]}" -max_total_time="$seconds" -max_len="$max_len" -timeout=20 \
        -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "$root/tests/fuzz/corpus/$name"
done
