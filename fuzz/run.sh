#!/usr/bin/env bash
# Builds every fuzz target with clang-14 in build-fuzz/ and runs them side by
# side for SECONDS each (default 30), from the seed corpora of fuzz/corpus/.
# Any crash, timeout, leak or sanitizer report fails the run; its reproducer
# is left in build-fuzz/artifacts/TARGET/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
build=build-fuzz
targets=(sam names fasta walk convert)

CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DTRELVIN_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzz -j"$(nproc)"

declare -A max_len=([sam]=4096 [names]=1024 [fasta]=4096 [walk]=2048 [convert]=8192)
pids=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  dict=()
  [ -f "fuzz/$target.dict" ] && dict=(-dict="fuzz/$target.dict")
  # New inputs go to the build's corpus; the committed seeds are only read.
  "$build/fuzz/fuzz_$target" "$corpus" "fuzz/corpus/$target" "${dict[@]}" \
    -max_total_time="$seconds" -max_len="${max_len[$target]}" -timeout=10 -rss_limit_mb=2048 \
    -detect_leaks=1 -print_final_stats=1 -artifact_prefix="$artifacts/" \
    >"$build/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz_$target: $(grep -m1 'stat::number_of_executed_units' "$build/$target.log" | awk '{print $2}') runs, no finding"
  else
    echo "fuzz_$target: FINDING (log follows)"
    tail -n 60 "$build/$target.log"
    failed=1
  fi
done
exit "$failed"
