#!/usr/bin/env bash
# Runs every case of cases.tsv through the trelvin binary and compares its exit
# status, standard output, standard error and files byte for byte with the
# case's expected files. Never writes an expected file.
#
# Usage: run.sh TRELVIN [CASE-PATTERN]
#
# A case GROUP/NAME runs in a fresh directory holding a copy of every entry of
# GROUP/ but expected/, setup.sh and case.sh (a symlink is recreated pointing
# to the same target); then GROUP/setup.sh, if any, runs there with the case's
# NAME to generate inputs. GROUP/expected/NAME/ holds stdout and stderr (absent
# means empty) and every file the run must leave behind: each must match, and
# a file the run creates that is not listed there fails the case, as does a
# changed committed input. A group's stdin file is piped to the run's standard
# input (else /dev/null). Files named *.noread are made unreadable; a case
# naming one (in its arguments or their comment) is skipped as root. A file
# X.esc, input or expected, stands for the file X, written with printf's %b
# escapes (\x00, \r, \\; \c at the end of the last line drops its newline).
# GROUP/case.sh, if any, runs in place of the binary as
# "bash case.sh TRELVIN ARGUMENTS".
set -uo pipefail

trelvin=$(realpath "$1")
pattern=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
passed=0 failed=0 skipped=0

# Regular files and symlinks under a directory, as relative paths.
listFiles() { (cd "$1" && find . -mindepth 1 \( -type f -o -type l \) | sort); }

# Writes the bytes that an .esc file stands for.
unescape() {  # ESC-FILE
  local line
  while IFS= read -r line || [ -n "$line" ]; do printf '%b\n' "$line"; done <"$1"
}

# The expected file for a file the run leaves: FILE, or FILE.esc decoded.
expectedFile() {  # EXPECTED-DIR FILE TMP
  if [ -e "$1/$2.esc" ]; then
    unescape "$1/$2.esc" >"$3/expected"
    echo "$3/expected"
  else
    echo "$1/$2"
  fi
}

prepare() {  # GROUP-DIR WORK-DIR CASE-NAME
  local entry name copies=()
  for entry in "$1"/*; do
    name=${entry##*/}
    case "$name" in expected | setup.sh | case.sh) continue ;; esac
    if [ -L "$entry" ]; then
      ln -s "$(readlink -f "$entry")" "$2/$name"
    elif [[ $name == *.esc ]]; then
      unescape "$entry" >"$2/${name%.esc}"
    else
      copies+=("$entry")
    fi
  done
  [ ${#copies[@]} -eq 0 ] || cp -R "${copies[@]}" "$2/"
  if [ -f "$1/setup.sh" ]; then (cd "$2" && bash "$1/setup.sh" "$3") || report "setup.sh failed"; fi
  find "$2" -name '*.noread' -exec chmod 000 {} +
}

report() {  # MESSAGE [EXPECTED ACTUAL]
  problems+=("$1")
  [ $# -eq 3 ] && problems+=("$(diff -u --text "$2" "$3" | cat -v | head -n 40)")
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
  local tmp work rc file stdin=/dev/null command=("$trelvin")
  problems=() skip=false
  if [ ! -d "$expectedDir" ]; then
    report "no directory $expectedDir"
    return
  fi
  tmp=$(mktemp -d)
  work=$tmp/work
  mkdir "$work"
  prepare "$groupDir" "$work" "${1#*/}"
  if [[ $3 == *.noread* ]] && [ "$(id -u)" -eq 0 ]; then
    skip=true
    rm -rf "$tmp"
    return
  fi
  listFiles "$work" >"$tmp/before"
  [ -f "$groupDir/stdin" ] && stdin=$groupDir/stdin
  [ -f "$groupDir/case.sh" ] && command=(bash "$groupDir/case.sh" "$trelvin")
  eval "set -- $3"
  # Through a pipe, so that a SAM file read from /dev/stdin cannot be positioned.
  # shellcheck disable=SC2002
  cat "$stdin" | (cd "$work" && exec timeout 120 "${command[@]}" "$@") >"$tmp/stdout" 2>"$tmp/stderr"
  rc=${PIPESTATUS[1]}
  chmod -R u+rwx "$work"

  [ "$rc" = "$status" ] || report "exit status $rc, expected $status (124: timed out)"
  compare "$(expectedFile "$expectedDir" stdout "$tmp")" "$tmp/stdout" "standard output"
  compare "$(expectedFile "$expectedDir" stderr "$tmp")" "$tmp/stderr" "standard error"
  while read -r file; do
    file=${file%.esc}
    case "$file" in ./stdout | ./stderr) continue ;; esac
    compare "$(expectedFile "$expectedDir" "$file" "$tmp")" "$work/$file" "$file"
  done < <(listFiles "$expectedDir")
  local -A existed=()
  local inputs=()
  while read -r file; do existed[$file]=1; done <"$tmp/before"
  while read -r file; do
    if [ -e "$expectedDir/$file" ] || [ -e "$expectedDir/$file.esc" ]; then continue; fi
    if [ -z "${existed[$file]:-}" ]; then
      report "$file: created, not expected"
    elif [ -f "$groupDir/$file" ] && [ ! -L "$groupDir/$file" ]; then
      inputs+=("$file")
    fi
  done < <(listFiles "$work")
  if [ ${#inputs[@]} -gt 0 ]; then
    while read -r file; do
      report "${file%: FAILED*}: input changed"
    done < <(cd "$groupDir" && md5sum -- "${inputs[@]}" | (cd "$work" && md5sum --quiet -c - 2>/dev/null))
  fi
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
