#!/usr/bin/env bash
# The zsh and fish completions as installed: each shell finds them where it
# looks for a package's completions (ROOT/usr/share/zsh/vendor-completions,
# ROOT/usr/share/fish/vendor_completions.d) and loads them itself, and is
# then asked what it offers for a table of command lines, in a folder with
# two files and a subfolder; every long option a program's --help names must
# be offered too. zsh is driven through a pseudo-terminal (zsh_offers.zsh).
#   shell_completion_test.sh ROOT PROGRAM...
set -uo pipefail
root=$1
shift
programs=("$@")
here=$(cd "$(dirname "$0")" && pwd)
for shell in zsh fish; do
  command -v $shell >/dev/null ||
    { echo "FAIL: $shell is not installed (scripts/install-deps installs it)"; exit 1; }
done
zsh_dir="$root/usr/share/zsh/vendor-completions"
fish_dir="$root/usr/share/fish/vendor_completions.d"
# fish loads a command's completion once it finds the command, as it finds
# it in /usr/bin once the packages are installed.
export PATH="$root/usr/bin:$PATH"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/dir"
: >"$work/a.bin"
: >"$work/b.bin"
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# What each shell offers at the end of LINE, sorted, on one line; a folder's
# trailing slash and an option's trailing '=' left out.
normal() { sed 's|/$||; s|=$||' | sort -u | tr '\n' ' ' | sed 's/ $//'; }
zsh_offers() { timeout 20 zsh -f "$here/zsh_offers.zsh" "$zsh_dir" "$1" | normal; }
fish_offers() {
  FISH_DIR=$fish_dir LINE=$1 timeout 20 fish --no-config -c \
    'set -p fish_complete_path $FISH_DIR; complete -C"$LINE"' | cut -f1 | normal
}

for program in "${programs[@]}"; do
  [[ -f "$zsh_dir/_$program" ]] || fail "no zsh completion _$program"
  [[ -f "$fish_dir/$program.fish" ]] || fail "no fish completion $program.fish"
  # Loaded by the shell itself: zsh autoloads the function compinit found.
  zsh -f -c "fpath=(${zsh_dir@Q} \$fpath); autoload -U compinit; compinit -u -D; \
             [[ \${_comps[$program]} == _$program ]]" ||
    fail "zsh's compinit does not find _$program for $program"
  FISH_DIR=$fish_dir PROGRAM=$program fish --no-config -c \
    'set -p fish_complete_path $FISH_DIR; complete -C"$PROGRAM " >/dev/null; complete -c $PROGRAM | grep -q .' ||
    fail "fish does not load $program.fish"
done

has() { [[ " ${programs[*]} " == *" $1 "* ]]; }
# LINE|WHAT IT OFFERS
cases=()
has vantrel && cases+=("vantrel --|--help --version")
has vantrel-hunter && cases+=("vantrel-hunter --|--help --version")
has vantrel-compare && cases+=(
  "vantrel-compare -w |1 2 3 4"
  "vantrel-compare -w 2 --zero-file |1 2"
  "vantrel-compare --wi|--width"
  "vantrel-compare -w 2 -d |a.bin b.bin dir"
  "vantrel-compare -w 2 -d a.bin |a.bin b.bin dir"
)
has vantrel-track && cases+=(
  "vantrel-track -w |1 2 3 4 8"
  "vantrel-track -w 4 --align |1 2 4 8"
  "vantrel-track --fl|--float"
  "vantrel-track -w 2 |a.bin b.bin dir"
  "vantrel-track -w 2 a.bin |any"
  "vantrel-track -w 2 a.bin 300 |a.bin b.bin dir"
  "vantrel-track -w 2 a.bin 300 b.bin |any changed down down: same up up:"
  "vantrel-track -w 2 a.bin 300 b.bin u|up up:"
  "vantrel-track -w 2 --within r.txt a.bin |any"
)
has vantrel-hunt && cases+=(
  "vantrel-hunt |next restore set show start sums undo write"
  "vantrel-hunt s|set show start sums"
  "vantrel-hunt start |dir"
  "vantrel-hunt start h |a.bin b.bin dir"
  "vantrel-hunt start h a.bin |any"
  "vantrel-hunt next h a.bin |changed down down: same up up:"
  "vantrel-hunt start h a.bin 300 --align |1 2 4 8"
  "vantrel-hunt start h a.bin 300 --as f|f32be f32le f64be f64le float"
  "vantrel-hunt start h a.bin 300 --as u16le,i3|u16le,i32be u16le,i32le"
  "vantrel-hunt set a.bin 12 9999 --as i|i16be i16le i24be i24le i32be i32le i64be i64le i8"
  "vantrel-hunt undo |dir"
)
for entry in "${cases[@]}"; do
  line=${entry%%|*}
  want=${entry#*|}
  for shell in zsh fish; do
    got=$(${shell}_offers "$line")
    [[ $got == "$want" ]] || fail "$shell: '$line' offers '$got', not '$want'"
  done
done

# Every long option of --help is offered (for vantrel-hunt, by one of its
# commands).
for program in "${programs[@]}"; do
  help=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/$program" --help 2>/dev/null) ||
    { fail "$program --help exits with $?"; continue; }
  for shell in zsh fish; do
    offered=" $(${shell}_offers "$program --") "
    if [[ $program == vantrel-hunt ]]; then
      for command in start next show undo set write sums restore; do
        offered+=" $(${shell}_offers "$program $command h --") "
      done
    fi
    for option in $(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
      [[ $offered == *" $option "* ]] ||
        fail "$shell: $program --help names $option, which its completion does not offer"
    done
  done
done

if ((failures > 0)); then
  echo "$failures zsh and fish completion check(s) failed"
  exit 1
fi
echo "the zsh and fish completions of ${programs[*]} pass (${#cases[@]} command lines in each)"
