#!/usr/bin/env bash
# The manual pages as built (configured from packaging/man), one per program:
# man renders each without a warning and within 80 columns, its tables'
# columns apart; each has the sections a reader looks for; OPTIONS describes
# every option, long and short, the program's --help names; SEE ALSO names
# every other program's page; every example block is one of the README's
# code blocks, command for command and line for line (the README's examples
# are run by the tests, so the pages' cannot drift); and each command line's
# main uses (each test, each command) have an example of their own.
#   man_pages_test.sh PAGES_DIR README BIN_DIR PROGRAM...
set -uo pipefail
pages=$1 readme=$2 bin=$3
shift 3
programs=("$@")
command -v man >/dev/null || { echo "FAIL: man is not installed (scripts/install-deps installs man-db)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The README's code blocks, one file each, with "build/bin/" taken off the
# commands.
awk -v out="$work/readme" '
  /^```/ { if (inside) { inside = 0 } else { inside = 1; n++; f = out "." n } ; next }
  inside { sub(/^\$ build\/bin\//, "$ "); print > f }
' "$readme"
ls "$work"/readme.* >/dev/null 2>&1 || fail "no code block found in $readme"

for program in "${programs[@]}"; do
  page="$pages/$program.1"
  [[ -f $page ]] || { fail "no page $page"; continue; }

  MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$page" >"$work/rendered" 2>"$work/warnings"
  [[ -s "$work/warnings" ]] && fail "$program.1 renders with warnings: $(cat "$work/warnings")"
  grep -q . "$work/rendered" || fail "$program.1 renders as nothing"
  # At 80 columns, every line fits (characters, not bytes: the quotes are
  # UTF-8).
  while IFS= read -r line; do
    ((${#line} > 80)) && fail "$program.1 has a line of ${#line} columns at 80: $line"
  done < <(LC_ALL=C.UTF-8 cat "$work/rendered")

  for section in NAME SYNOPSIS DESCRIPTION OPTIONS TESTS "REPORT FORMAT" "EXIT STATUS" EXAMPLES \
                 "SEE ALSO"; do
    grep -qx "$section" "$work/rendered" || fail "$program.1 has no $section section"
  done
  grep -qE "^ +$program +- " "$work/rendered" || fail "$program.1: NAME does not name $program"
  options=$(sed -n '/^OPTIONS$/,/^[A-Z]/p' "$work/rendered")
  help=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$bin/$program" --help 2>/dev/null) ||
    fail "$program --help exits with $?"
  for option in $(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
    grep -qE -- "(^|[^a-z-])$option([^a-z-]|\$)" <<<"$options" ||
      fail "$program.1: OPTIONS does not describe $option, which --help names"
  done
  # The short options too: a letter after a dash that starts a word of the help.
  shorts=$(grep -oE -- '(^|[][ (|,])-[a-zA-Z]([], )|]|$)' <<<"$help" | grep -oE -- '-[a-zA-Z]' | sort -u)
  [[ -n $shorts ]] || fail "$program --help names no short option (not even -h)"
  for option in $shorts; do
    grep -qE -- "(^|[^a-zA-Z-])$option([^a-zA-Z-]|\$)" <<<"$options" ||
      fail "$program.1: OPTIONS does not describe $option, which --help names"
  done
  see_also=$(sed -n '/^SEE ALSO$/,/^[A-Z]/p' "$work/rendered")
  for other in "${programs[@]}"; do
    [[ $other == "$program" ]] && continue
    grep -q "$other(1)" <<<"$see_also" || fail "$program.1: SEE ALSO does not name $other(1)"
  done
  grep -q "$program(1)" <<<"$see_also" && fail "$program.1: SEE ALSO names the page itself"
  [[ -z "$see_also" ]] && fail "$program.1: empty SEE ALSO"

  # The example blocks (.EX to .EE) of EXAMPLES, as a reader would type and
  # see them.
  rm -f "$work"/example.*
  awk -v out="$work/example" '
    /^\.SH/ { examples = ($0 == ".SH EXAMPLES") }
    examples && /^\.EX/ { inside = 1; n++; f = out "." n; printf "" > f; next }
    examples && /^\.EE/ { inside = 0; next }
    inside && !/^\.ta / {
      gsub(/\\-/, "-"); gsub(/\\&/, ""); gsub(/\\e/, "\\"); gsub(/\\\(aq/, "\047")
      print > f
    }
  ' "$page"
  blocks=("$work"/example.*)
  case $program in
    vantrel-compare | vantrel-track | vantrel-hunt)
      [[ -e ${blocks[0]} ]] || fail "$program.1 shows no command in EXAMPLES" ;;
  esac
  # Each main use has an example of its own.
  uses=()
  case $program in
    vantrel-compare) uses=(" -d " " -z " " -e ") ;;
    vantrel-track) uses=(" ") ;;
    vantrel-hunt) uses=(" start " " next " " show " " set ") ;;
  esac
  commands=$(cat "$work"/example.* 2>/dev/null | grep "^\$ $program " || true)
  for use in "${uses[@]}"; do
    grep -qF -- "$use" <<<"$commands" || fail "$program.1 has no example of '${use# }'"
  done
  # A table's columns stay apart: each row of an example, as rendered, has
  # its cells with space between them.
  for block in "${blocks[@]}"; do
    [[ -e $block ]] || continue
    while IFS= read -r row; do
      [[ $row == *$'\t'* ]] || continue
      pattern=$(sed 's/[][\.*^$/]/\\&/g; s/\t/[[:space:]]+/g' <<<"$row")
      grep -qE -- "$pattern" "$work/rendered" ||
        fail "$program.1: a table row runs its columns together at 80 columns: $(tr '\t' '|' <<<"$row")"
    done <"$block"
  done
  for block in "${blocks[@]}"; do
    [[ -e $block ]] || continue
    grep -q '^\$ ' "$block" || fail "$program.1: an example block without a command"
    found=0
    for candidate in "$work"/readme.*; do
      cmp -s "$block" "$candidate" && { found=1; break; }
    done
    ((found)) || fail "$program.1: this example is not one of the README's: $(cat "$block")"
  done
done

if ((failures > 0)); then
  echo "$failures manual page check(s) failed"
  exit 1
fi
echo "the manual pages of ${programs[*]} pass"
