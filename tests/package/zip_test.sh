#!/usr/bin/env bash
# The Windows zip as a user gets it: built with CPack into a temporary
# folder with its SHA256SUMS, unpacked, its file list and texts checked, and
# its programs run from the unpacked folder under Wine: every program's
# --version and --help (the dialog's too, without a window),
# vantrel-compare.exe and vantrel-track.exe on a small run each with the
# exact report, vantrel.exe started and closed (the program and resource
# tests of win32_tests.exe, copied beside it).
#   zip_test.sh BUILD_DIR WINE_RUN WINE_PREFIX WIN32_TESTS_EXE VERSION PROGRAM...
set -euo pipefail
build=$1 wine_run=$2 prefix=$3 win32_tests=$4 version=$5
shift 5
programs=("$@")

source "$(dirname "$0")/package_checks.sh"
name="vantrel-$version-win32"
build_release ZIP "$build" "$name.zip"
zip="$tmp/out/$name.zip"
mkdir "$tmp/unpacked"
(cd "$tmp/unpacked" && cmake -E tar xf "$zip")

# Every file, in one folder, and nothing else.
expected=("$name/LICENSE.txt" "$name/README.txt")
for program in "${programs[@]}"; do expected+=("$name/$program.exe"); done
diff -u <(printf '%s\n' "${expected[@]}" | sort) \
        <(cd "$tmp/unpacked" && find . -type f | sed 's|^\./||' | sort) || fail "the zip's file list"

dist="$tmp/unpacked/$name"
# The texts: CR LF line ends throughout, and the README covers every program,
# its options and exit codes.
for text in README.txt LICENSE.txt; do
  [[ -s "$dist/$text" ]] || { fail "$text is empty"; continue; }
  lines=$(tr -cd '\n' <"$dist/$text" | wc -c)
  crlf=$(grep -c $'\r$' "$dist/$text" || true)
  [[ $lines -eq $crlf && $lines -gt 0 ]] || fail "$text: $crlf of $lines lines end with CR LF"
done
words=("${programs[@]/%/.exe}" --width --difference --zero --zero-file --exact -j --threads --help
       --version "Exit status" "Windows 10 version 1903" "Command Prompt" "address bar")
[[ " ${programs[*]} " == *" vantrel-track "* ]] &&
  words+=(--signed --float --big-endian --align --within --output up:N down:N)
[[ " ${programs[*]} " == *" vantrel-hunt "* ]] &&
  words+=("vantrel-hunt start" "vantrel-hunt next" "vantrel-hunt show" "vantrel-hunt undo"
          "vantrel-hunt set" --as --limit --no-backup f64be)
for word in "${words[@]}"; do
  grep -qF -- "$word" "$dist/README.txt" || fail "README.txt does not mention $word"
done
# The licence, then the notices of the MinGW-w64 runtime the programs carry.
cmp <(tr -d '\r' <"$dist/LICENSE.txt") <(cat "$(dirname "$0")/../../LICENSE" \
  "$(dirname "$0")/../../packaging/windows/runtime-notices.txt") ||
  fail "LICENSE.txt is not LICENSE and the runtime's notices"
for word in "MinGW-w64 runtime" winpthreads "Lockless Inc."; do
  grep -qF "$word" "$dist/LICENSE.txt" || fail "LICENSE.txt lacks the notice of $word"
done

# Built again, the zip is the same bytes: every member at the last commit's
# time.
cpack -G ZIP -B "$tmp/again" --config "$build/CPackConfig.cmake" >/dev/null 2>&1 || fail "cpack, again"
cmp -s "$zip" "$tmp/again/$name.zip" || fail "$name.zip built twice differs"
if committed=$(git -C "$(dirname "$0")/../.." log -1 --format=%ct 2>/dev/null) && [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  # A zip keeps local times to two seconds: each member's, as unzip lists it
  # in UTC, is the commit's, rounded down to an even second.
  want=$(TZ=UTC date -d "@$((committed / 2 * 2))" '+%Y-%m-%d %H:%M')
  times=$(cd "$tmp/unpacked" && find . -type f -printf '%TY-%Tm-%Td %TH:%TM\n' | sort -u)
  [[ $(TZ=UTC; cd "$tmp/unpacked" && TZ=UTC find . -type f -printf '%TY-%Tm-%Td %TH:%TM\n' | sort -u) == "$want" ]] ||
    fail "the zip's members' times are not the last commit's ($want): $times"
fi

wine() { "$wine_run" --prefix "$prefix" "$@"; }

# Every program answers --version and --help on standard output, with CR LF
# line ends. The windows' programs are started with a display of their own:
# a GUI program started without one leaves the prefix's Wine without a
# display for the ones after it.
for program in "${programs[@]}"; do
  display=()
  [[ $program == vantrel || $program == vantrel-hunter ]] && display=(--xvfb)
  wine() { "$wine_run" --prefix "$prefix" "${display[@]}" "$@"; }
  out=$(wine "$dist/$program.exe" --version) || fail "$program.exe --version exits with $?"
  first=${out%%$'\n'*}
  [[ "$first" == "$program (Vantrel) $version"$'\r' ]] ||
    fail "$program.exe --version says: $out"
  out=$(wine "$dist/$program.exe" --help) || fail "$program.exe --help exits with $?"
  grep -q "^Usage: $program" <<<"$out" || fail "$program.exe --help has no usage line: $out"
done
wine() { "$wine_run" --prefix "$prefix" "$@"; }

# One small compare with the exact report, the paths relative to the folder
# the program runs in.
check_small_compare "$wine_run" --prefix "$prefix" "$dist/vantrel-compare.exe"
[[ " ${programs[*]} " == *" vantrel-track "* ]] &&
  check_small_track "$wine_run" --prefix "$prefix" "$dist/vantrel-track.exe"

# vantrel.exe from the zip: shows its window and exits with 0; its resources
# (template, icon, manifest, version, header) are the build's.
cp "$win32_tests" "$dist/"
wine --xvfb "$dist/$(basename "$win32_tests")" --gtest_brief=1 \
  --gtest_filter='ProgramTest.*:ResourcesTest.*:ProgramFileTest.*:ProgramIconTest.*' ||
  fail "the unpacked programs' tests"

finish "the zip $name.zip"
