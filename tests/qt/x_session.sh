# What the tests of the real program under Xvfb share; sourced, after they
# define `work` (a scratch folder) and the pid variables `xvfb_pid` and
# `app_pid`.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Starts Xvfb on a display it picks itself (-displayfd), so that parallel runs
# never clash, and exports DISPLAY.
start_xvfb() {
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 300); do
    [[ -s "$work/display" ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    sleep 0.1
  done
  [[ -s "$work/display" ]] || fail "Xvfb did not report a display"
  export DISPLAY=":$(head -1 "$work/display")"
}

# Prints the shown window whose whole name is NAME, waiting up to TENTHS
# tenths of a second; fails when the program ends first or none appears. Only
# shown windows count: Qt's hidden leader window is called "vantrel", and
# xdotool matches names without regard to case.
wait_for_window() {
  local name=$1 tenths=$2 window=
  for _ in $(seq "$tenths"); do
    window=$(xdotool search --onlyvisible --name "^$name\$" 2>/dev/null | head -1 || true)
    [[ -n "$window" ]] && break
    kill -0 "$app_pid" 2>/dev/null || fail "vantrel ended before a window \"$name\" appeared: $(cat "$work/app.err")"
    sleep 0.1
  done
  [[ -n "$window" ]] || fail "no window \"$name\" appeared"
  echo "$window"
}
