#!/usr/bin/env bash
# Runs every case of cases.tsv through the trelvin binary and compares its exit
# status, standard output, standard error and files byte for byte with the
# case's expected files. Never writes an expected file.
#
# Usage: run.sh TRELVIN [CASE-PATTERN]
#
# A case GROUP/NAME runs in a fresh directory holding a copy of every entry of
# GROUP/ but expected/ (a symlink is recreated pointing to the same target).
# GROUP/expected/NAME/ holds stdout and stderr (absent means empty) and every
# file the run must leave behind: each must match, and a file the run creates
# that is not listed there fails the case, as does a changed input. A group's
# stdin file is piped to the run's standard input (else /dev/null). Files
# named *.noread are made unreadable; a case naming one is skipped as root.
set -uo pipefail

trelvin=$(realpath "$1")
pattern=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
passed=0 failed=0 skipped=0

# Regular files and symlinks under a directory, as relative paths.
listFiles() { (cd "$1" && find . -mindepth 1 \( -type f -o -type l \) | sort); }

prepare() {  # GROUP-DIR WORK-DIR
  local entry
  for entry in "$1"/*; do
    [ "$(basename "$entry")" = expected ] && continue
    if [ -L "$entry" ]; then
      ln -s "$(readlink -f "$entry")" "$2/$(basename "$entry")"
    else
      cp -R "$entry" "$2/"
    fi
  done
  find "$2" -name '*.noread' -exec chmod 000 {} +
}

report() {  # MESSAGE [EXPECTED ACTUAL]
  problems+=("$1")
  [ $# -eq 3 ] && problems+=("$(diff -u --text "$2" "$3" | head -n 40)")
}

compare() {  # EXPECTED-FILE ACTUAL-FILE WHAT
  local expected=$1
  [ -e "$expected" ] || expected=/dev/null
  if [ ! -e "$2" ] && [ ! -L "$2" ]; then
    report "$3: missing"
  elif ! cmp -s "$expected" "$2"; then
    report "$3: differs" "$expected" "$2"
  fi
}

# Runs one case; sets problems, or skip when the case cannot run here.
runCase() {  # NAME STATUS ARGUMENTS
  local status=$2 groupDir="$here/${1%%/*}" expectedDir="$here/${1%%/*}/expected/${1#*/}"
  local tmp work rc file stdin=/dev/null
  problems=() skip=false
  if [ ! -d "$expectedDir" ]; then
    report "no directory $expectedDir"
    return
  fi
  tmp=$(mktemp -d)
  work=$tmp/work
  mkdir "$work"
  prepare "$groupDir" "$work"
  if [[ $3 == *.noread* ]] && [ "$(id -u)" -eq 0 ]; then
    skip=true
    rm -rf "$tmp"
    return
  fi
  listFiles "$work" >"$tmp/before"
  [ -f "$groupDir/stdin" ] && stdin=$groupDir/stdin
  eval "set -- $3"
  # Through a pipe, so that a SAM file read from /dev/stdin cannot be positioned.
  # shellcheck disable=SC2002
  cat "$stdin" | (cd "$work" && exec timeout 120 "$trelvin" "$@") >"$tmp/stdout" 2>"$tmp/stderr"
  rc=${PIPESTATUS[1]}
  chmod -R u+rwx "$work"

  [ "$rc" = "$status" ] || report "exit status $rc, expected $status (124: timed out)"
  compare "$expectedDir/stdout" "$tmp/stdout" "standard output"
  compare "$expectedDir/stderr" "$tmp/stderr" "standard error"
  while read -r file; do
    case "$file" in ./stdout | ./stderr) continue ;; esac
    compare "$expectedDir/$file" "$work/$file" "$file"
  done < <(listFiles "$expectedDir")
  while read -r file; do
    if [ -e "$expectedDir/$file" ]; then continue; fi
    if ! grep -qxF -- "$file" "$tmp/before"; then
      report "$file: created, not expected"
    elif [ -f "$groupDir/$file" ] && [ ! -L "$groupDir/$file" ] && ! cmp -s "$groupDir/$file" "$work/$file"; then
      report "$file: input changed"
    fi
  done < <(listFiles "$work")
  rm -rf "$tmp"
}

while IFS=$'\t' read -r name status arguments; do
  [[ -z $name || $name == \#* ]] && continue
  [[ -n $pattern && $name != *$pattern* ]] && continue
  runCase "$name" "$status" "$arguments"
  if $skip; then
    echo "SKIP $name (needs a non-root user)"
    skipped=$((skipped + 1))
  elif [ ${#problems[@]} -eq 0 ]; then
    echo "PASS $name: $arguments"
    passed=$((passed + 1))
  else
    echo "FAIL $name: $arguments"
    printf '  %s\n' "${problems[@]}"
    failed=$((failed + 1))
  fi
done <"$here/cases.tsv"

echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
