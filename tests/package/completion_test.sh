#!/usr/bin/env bash
# The bash completions as installed: loaded by bash-completion's own loader
# from ROOT/usr/share (as it finds them under /usr/share once the package is
# installed), then asked what they offer for a table of command lines, in a
# folder with two files and a subfolder. Every long option a program's --help
# names must be offered too, so that the completion cannot fall behind.
#   completion_test.sh ROOT PROGRAM...
# Sourced by nothing; run by deb_test.sh on the unpacked packages.
set -uo pipefail
root=$1
shift
programs=("$@")
main=/usr/share/bash-completion/bash_completion
[[ -r $main ]] || { echo "FAIL: bash-completion is not installed (scripts/install-deps installs it)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/dir"
: >"$work/a.bin"
: >"$work/b.bin"
cd "$work" || exit 1

# shellcheck disable=SC1090
source "$main"
export XDG_DATA_DIRS="$root/usr/share"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# offers LINE: what completing at the end of LINE offers, sorted, on one line.
offers() {
  local line=$1 fn
  COMP_LINE=$line
  COMP_POINT=${#line}
  read -ra COMP_WORDS <<<"$line"
  [[ $line == *' ' ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  fn=$(complete -p "${COMP_WORDS[0]}" 2>/dev/null | sed -n 's/.* -F \([^ ]*\) .*/\1/p')
  [[ -n $fn ]] || { echo "(no completion)"; return; }
  "$fn" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

for program in "${programs[@]}"; do
  _completion_loader "$program" >/dev/null 2>&1
  complete -p "$program" >/dev/null 2>&1 ||
    fail "bash-completion does not find a completion for $program under $root/usr/share"
done

source "$(cd "$(dirname "$0")" && pwd)/completion_cases.sh"
# What bash offers beyond the table every shell shares.
has vantrel && cases+=(
  "vantrel -|--help --version -h"
  "vantrel --help |"
)
has vantrel-compare && cases+=(
  "vantrel-compare --width=|1 2 3 4"
  "vantrel-compare --z|--zero --zero-file"
  "vantrel-compare -w 2 -z |"
  "vantrel-compare -w 2 -e 300 |"
  "vantrel-compare -w 2 -e 300 250 |a.bin b.bin dir"
  "vantrel-compare -j |"
)
has vantrel-track && cases+=(
  "vantrel-track -w 2 a.bin 300 b.bin up:5 |a.bin b.bin dir"
  "vantrel-track -w 2 a.bin 300 b.bin up:5 a.bin |any changed down down: same up up:"
  "vantrel-track -w 2 --within |a.bin b.bin dir"
  "vantrel-track -w 2 -o |a.bin b.bin dir"
)
has vantrel-hunt && cases+=(
  "vantrel-hunt write h 9999 --|--file --help --no-backup --no-sums"
  "vantrel-hunt show h --|--as --help --limit --output"
  "vantrel-hunt set a.bin 12 9999 --|--as --help --no-backup"
)
check_cases offers ""
check_help_options offers "" ""

if ((failures > 0)); then
  echo "$failures completion check(s) failed"
  exit 1
fi
echo "the completions of ${programs[*]} pass (${#cases[@]} command lines)"
