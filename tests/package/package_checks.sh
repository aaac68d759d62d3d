# What the package tests share (sourced by deb_test.sh and zip_test.sh):
# a temporary folder, the failure count, the build of a release file with
# CPack, and the small runs that packaged vantrel-compare and vantrel-track
# must get right.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# build_release GENERATOR BUILD_DIR FILE_NAME: builds the release file into
# $tmp/out with the build's CPack settings and prints its path.
build_release() {
  cpack -G "$1" -B "$tmp/out" --config "$2/CPackConfig.cmake" >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log" >&2; echo "FAIL: cpack -G $1" >&2; exit 1; }
  [[ -f "$tmp/out/$3" ]] || { ls "$tmp/out" >&2; echo "FAIL: no $3" >&2; exit 1; }
  echo "$tmp/out/$3"
}

# check_small_compare COMMAND...: COMMAND -w 1 -d a.bin b.bin report.txt, run
# in a fresh folder, exits with 0 and writes exactly the expected report.
check_small_compare() {
  local work="$tmp/work" status=0
  mkdir "$work"
  printf '\x01\x02\x03\x04' >"$work/a.bin"
  printf '\x01\x09\x03\x00' >"$work/b.bin"
  printf '##\tOffset\tFile1\tFile2\r\n1\t1\t2\t9\r\n2\t3\t4\t0\r\n' >"$work/expected.txt"
  (cd "$work" && "$@" -w 1 -d a.bin b.bin report.txt) || status=$?
  [[ $status -eq 0 ]] || fail "$(basename "${@: -1}") exits with $status"
  cmp "$work/expected.txt" "$work/report.txt" || fail "the report's bytes"
}

# check_small_track COMMAND...: COMMAND -w 1 a.bin 2 b.bin up -o track.txt
# (a.bin and b.bin as check_small_compare makes them), run in the same folder,
# exits with 0 and writes exactly the expected report.
check_small_track() {
  local work="$tmp/work" status=0
  [[ -d "$work" ]] || fail "check_small_compare runs first: it makes the files"
  printf '##\tOffset\tFile1\tFile2\r\n1\t1\t2\t9\r\n' >"$work/expected-track.txt"
  (cd "$work" && "$@" -w 1 a.bin 2 b.bin up -o track.txt) || status=$?
  [[ $status -eq 0 ]] || fail "$(basename "${@: -1}") exits with $status"
  cmp "$work/expected-track.txt" "$work/track.txt" || fail "the series report's bytes"
}

# finish NAME: the verdict.
finish() {
  if [[ $failures -gt 0 ]]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "$1 passes"
}
