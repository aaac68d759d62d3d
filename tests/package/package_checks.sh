# What the package tests share (sourced by deb_test.sh and zip_test.sh):
# a temporary folder, the failure count, the build of a release file with
# CPack, and the small runs that packaged vantrel-compare and vantrel-track
# must get right.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# build_release GENERATOR BUILD_DIR FILE_NAME...: builds the release files
# into $tmp/out with the build's CPack settings, checks that each named file
# is there, that nothing else was built, and that SHA256SUMS beside them
# names exactly these files with their right checksums.
build_release() {
  local generator=$1 build=$2 name
  shift 2
  cpack -G "$generator" -B "$tmp/out" --config "$build/CPackConfig.cmake" >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log" >&2; echo "FAIL: cpack -G $generator" >&2; exit 1; }
  for name in "$@"; do
    [[ -f "$tmp/out/$name" ]] || { ls "$tmp/out" >&2; echo "FAIL: no $name" >&2; exit 1; }
  done
  diff -u <(printf '%s\n' "$@" | sort) \
          <(find "$tmp/out" -maxdepth 1 -type f ! -name SHA256SUMS -printf '%f\n' | sort) >&2 ||
    { echo "FAIL: cpack built other files than $*" >&2; exit 1; }
  [[ -f "$tmp/out/SHA256SUMS" ]] || { echo "FAIL: no SHA256SUMS beside $*" >&2; exit 1; }
  diff -u <(printf '%s\n' "$@" | sort) <(sed 's/^[0-9a-f]\{64\}  //' "$tmp/out/SHA256SUMS" | sort) >&2 ||
    { echo "FAIL: SHA256SUMS does not name exactly the release files" >&2; exit 1; }
  (cd "$tmp/out" && sha256sum --check --strict --quiet SHA256SUMS) >&2 ||
    { echo "FAIL: SHA256SUMS does not match the release files" >&2; exit 1; }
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
