#!/usr/bin/env bash
# Times a Release build of trelvin on generated data sets and, when samtools
# is installed, compares it with samtools sort + mpileup on the same reads.
#
#   bench/run.sh                 medium, long and deep
#   bench/run.sh --smoke         the tiny set only, with output checks (seconds)
#   bench/run.sh --sets "deep"   chosen sets (tiny medium long deep)
#   bench/run.sh --repeat 3      best of three trelvin runs per set
#   bench/run.sh --no-samtools   skip the comparison
#
# Data sets are cached in bench/data/ (or $TRELVIN_BENCH_DATA) and generated
# again when gen_data.py changes.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$root/build-bench
data=${TRELVIN_BENCH_DATA:-$here/data}
sets="medium long deep"
repeat=1
smoke=0
use_samtools=1

while [ $# -gt 0 ]; do
  case "$1" in
    --smoke) smoke=1; sets=tiny ;;
    --sets) sets=$2; shift ;;
    --repeat) repeat=$2; shift ;;
    --no-samtools) use_samtools=0 ;;
    *) echo "unknown argument : $1" >&2; exit 2 ;;
  esac
  shift
done
command -v samtools >/dev/null || use_samtools=0

if [ ! -x /usr/bin/time ]; then
  if [ "$(id -u)" -ne 0 ]; then echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; fi
  apt-get install -y -qq time >/dev/null || { apt-get update -qq && apt-get install -y -qq time >/dev/null; }
fi

echo "== building $build (Release)" >&2
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target trelvin >/dev/null
trelvin=$build/trelvin

# Generates a set unless the cached one came from the same generator.
ensure_data() {
  local set=$1 dir=$data/$1 stamp
  stamp="$(sha256sum "$here/gen_data.py" | cut -d' ' -f1) preset=$set"
  if [ -f "$dir/STAMP" ] && [ "$(cat "$dir/STAMP")" = "$stamp" ]; then return; fi
  echo "== generating $set in $dir" >&2
  rm -rf "$dir"
  python3 "$here/gen_data.py" --preset "$set" "$dir" >/dev/null
  echo "$stamp" >"$dir/STAMP"
}

# timed LABEL COMMAND...: runs the command under /usr/bin/time -v and appends
# "set LABEL wall_seconds peak_kB exit_status" to the results.
timed() {
  local label=$1 log status=0
  shift
  log=$(mktemp)
  /usr/bin/time -v -o "$log" "$@" || status=$?
  awk -v set="$current" -v label="$label" -v status="$status" '
    /Elapsed \(wall clock\)/ { n = split($NF, t, ":"); wall = 0; for (i = 1; i <= n; i++) wall = wall * 60 + t[i] }
    /Maximum resident set size/ { rss = $NF }
    END { print set, label, wall, rss, status }' "$log" >>"$results"
  rm -f "$log"
}

results=$(mktemp)
trap 'rm -f "$results"' EXIT
for current in $sets; do
  ensure_data "$current"
  dir=$data/$current
  out=$dir/out
  mkdir -p "$out"
  sams=("$dir"/ind*.sam)
  echo "== $current: $(du -ch "${sams[@]}" | tail -1 | cut -f1) of SAM" >&2
  timed cat sh -c 'cat "$@" >/dev/null' sh "${sams[@]}"
  # A size threshold of 2^32-1 leaves every contig "too small": the index pass alone.
  timed index sh -c '"$0" -s "$1" -r "$2" -o "$3" -l -1 >/dev/null' "$trelvin" "$dir/names.txt" \
    "$dir/reference.fasta" "$out/index"
  for _ in $(seq "$repeat"); do
    timed trelvin sh -c '"$0" -s "$1" -r "$2" -o "$3" >"$3.stdout" 2>"$3.stderr"' "$trelvin" \
      "$dir/names.txt" "$dir/reference.fasta" "$out/trelvin"
  done
  if [ "$use_samtools" = 1 ]; then
    timed sort sh -c 'for sam; do samtools sort -o "${sam%.sam}.bam" "$sam" 2>/dev/null || exit 1; done' sh \
      "${sams[@]}"
    timed mpileup sh -c 'samtools mpileup -B -Q 0 -q 0 -d 0 --ff 0 -A -x -o /dev/null "$@" 2>/dev/null' sh \
      "${sams[@]/%.sam/.bam}"
    rm -f "$dir"/ind*.bam
  fi
  if [ "$smoke" = 1 ]; then
    contigs=$(grep -c '^>' "$dir/reference.fasta")
    [ "$(wc -l <"$out/trelvin.cov")" -eq "$contigs" ] || { echo "smoke: .cov has no line per contig" >&2; exit 1; }
    [ -s "$out/trelvin.vek" ] && [ -s "$out/trelvin.fasta" ] || { echo "smoke: empty output" >&2; exit 1; }
  fi
done

python3 - "$results" "$data" <<'EOF'
import json, sys
rows = {}
for line in open(sys.argv[1]):
    set_, label, wall, rss, status = line.split()
    if status != "0":
        sys.exit(f"{set_}: {label} failed with status {status}")
    runs = rows.setdefault(set_, {})
    if label not in runs or float(wall) < runs[label][0]:
        runs[label] = (max(float(wall), 0.01), int(rss))  # /usr/bin/time shows hundredths
print(f"{'set':7} {'SAM MB':>7} {'lines':>9} {'cat s':>6} {'index s':>7} {'idx MB':>7} {'trelvin s':>9} "
      f"{'peak MB':>8} {'lines/s':>9} {'sort s':>7} {'mpile s':>7} {'t/mp':>6} {'t/(s+mp)':>8}")
notes = []
for set_, runs in rows.items():
    st = json.load(open(f"{sys.argv[2]}/{set_}/stats.json"))
    wall, rss = runs["trelvin"]
    peak = rss * 1024
    row = (f"{set_:7} {st['sam_bytes'] / 1e6:7.0f} {st['alignment_lines']:9d} {runs['cat'][0]:6.2f} "
           f"{runs['index'][0]:7.2f} {runs['index'][1] / 1024:7.0f} {wall:9.2f} {rss / 1024:8.0f} "
           f"{st['alignment_lines'] / wall:9.0f}")
    if "mpileup" in runs:
        sort, mp = runs["sort"][0], runs["mpileup"][0]
        row += f" {sort:7.2f} {mp:7.2f} {wall / mp:6.2f} {wall / (sort + mp):8.2f}"
    print(row)
    if set_ == "deep":
        per = peak / st["max_contig_recorded_bases"]
        net = (rss - runs["index"][1]) * 1024 / st["max_contig_recorded_bases"]
        notes.append(f"deep: {per:.0f} bytes per recorded read base ({net:.0f} above the index pass), "
                     f"{st['max_contig_recorded_bases']} read bases on the largest contig")
    if set_ == "long":
        positions = st["max_contig_length"] * st["individuals"]
        net = (rss - runs["index"][1]) * 1024 / positions
        notes.append(f"long: {peak / positions:.0f} bytes per reference position per individual "
                     f"({net:.0f} above the index pass), largest contig {st['max_contig_length']} bp")
if notes:
    print("\n".join(notes))
EOF
[ "$smoke" = 1 ] && echo "smoke: ok"
exit 0
