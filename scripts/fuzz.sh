#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, ASan + UBSan), writes their seed
# corpora and runs each harness for a time budget.
#   scripts/fuzz.sh [SECONDS]     SECONDS per harness, default 600
# Corpora grow in build/fuzz/corpus/<harness>; crashes, leaks and timeouts are
# written to build/fuzz/findings/<harness> and make the script fail.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
budget=${1:-600}
if ! [[ $budget =~ ^[0-9]+$ ]] || (( budget < 1 )); then
    echo "usage: $0 [SECONDS]" >&2
    exit 2
fi

bash "$root/scripts/install-deps.sh" fuzz

build=${KINEMORPHICA_FUZZ_BUILD_DIR:-$root/build/fuzz}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DKINEMORPHICA_FUZZ=ON -DKINEMORPHICA_BUILD_TESTS=OFF -DKINEMORPHICA_BUILD_BENCHMARKS=OFF > /dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_project fuzz_picture fuzz_settings fuzz_rig fuzz_openraster fuzz_psd fuzz_recovery kinemorphica_fuzz_seeds

seeds=$build/seeds
rm -rf "$seeds"
"$build/tests/fuzz/kinemorphica_fuzz_seeds" "$seeds" > /dev/null

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$root/tests/ubsan.supp}

# harness  seed kind  largest input
harnesses=(
    "project  project  65536"
    "picture  picture  65536"
    "settings settings 8192"
    "rig      rig      1024"
    "openraster openraster 262144"
    "psd      psd      262144"
    "recovery recovery 131072"
)

failed=0
for entry in "${harnesses[@]}"; do
    read -r name kind maxlen <<< "$entry"
    corpus=$build/corpus/$name
    findings=$build/findings/$name
    mkdir -p "$corpus" "$findings"
    log=$build/fuzz-$name.log

    echo "fuzz_$name: ${budget}s"
    # Timeouts: a slow input is a hang; rss and malloc limits: no allocation
    # past what the size caps allow (a 64-megapixel picture is 256 MB).
    if ! "$build/tests/fuzz/fuzz_$name" "$corpus" "$seeds/$kind" \
            -max_total_time="$budget" -timeout=10 -rss_limit_mb=2560 -malloc_limit_mb=1024 \
            -max_len="$maxlen" -print_final_stats=1 \
            -artifact_prefix="$findings/" > "$log" 2>&1; then
        failed=1
        tail -n 60 "$log" >&2
        echo "fuzz_$name found a fault; the input is in $findings" >&2
    fi

    # libFuzzer's own count of the inputs it keeps (inputs/size), and the
    # files the corpus folder has gathered over all runs.
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
    kept=$(grep -o 'corp: [0-9]*/[0-9]*[a-zA-Z]*' "$log" | tail -n 1 | cut -d' ' -f2 || true)
    echo "  executions: ${runs:-?}, corpus: ${kept:-?} in use, $(find "$corpus" -type f | wc -l) files in $corpus"
done

exit $failed
