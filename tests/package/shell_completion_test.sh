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

source "$here/completion_cases.sh"
cases+=("vantrel --|--help --version" "vantrel-hunter --|--help --version")
for shell in zsh fish; do
  check_cases ${shell}_offers "$shell: "
  check_help_options ${shell}_offers "$shell: " "h "
done

if ((failures > 0)); then
  echo "$failures zsh and fish completion check(s) failed"
  exit 1
fi
echo "the zsh and fish completions of ${programs[*]} pass (${#cases[@]} command lines in each)"
