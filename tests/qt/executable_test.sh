#!/usr/bin/env bash
# The real vantrel program on the real xcb platform:
#  1. with no display to open, it ends at once with -1 (status 255) and says why;
#  2. under Xvfb its window opens at the top-left corner with its title, a
#     fixed size, no minimize or maximize box and the program's icon, and Esc
#     ends it with 0.
# Every wait is bounded, so a program that hangs fails the test instead. The
# bounds are generous: a loaded CI machine can be slow to start an X server.
#
#   executable_test.sh PATH_TO_VANTREL
# With VANTREL_SCREENSHOT=FILE.png set, a screenshot of the window is kept.
set -euo pipefail
program=$1
work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=x_session.sh
source "$(dirname "$0")/x_session.sh"

# 1. No display.
status=0
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb timeout 30 "$program" \
  >"$work/out" 2>"$work/err" || status=$?
[[ $status -eq 255 ]] || fail "without a display the status is $status, not 255 (-1): $(cat "$work/err")"
grep -q '^vantrel: cannot open the dialog' "$work/err" ||
  fail "without a display stderr does not say why: $(cat "$work/err")"
echo "ok: no display -> status 255 and: $(grep '^vantrel:' "$work/err" | head -1)"

# 2. Xvfb picks a free display itself (-displayfd), so parallel runs never clash.
for tool in Xvfb xdotool xwininfo xprop; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps installs it)"
done
start_xvfb

QT_QPA_PLATFORM=xcb "$program" >"$work/app.out" 2>"$work/app.err" &
app_pid=$!

window=$(wait_for_window Vantrel 300)

sleep 0.5  # let it paint before looking at it
info=$(xwininfo -id "$window")
grep -q 'Map State: IsViewable' <<<"$info" || fail "the window is not shown"
grep -q 'Absolute upper-left X:  0$' <<<"$info" || fail "the window is not at the left edge: $info"
grep -q 'Absolute upper-left Y:  0$' <<<"$info" || fail "the window is not at the top edge: $info"
xprop -id "$window" _NET_WM_ICON | grep -q 'Icon (32 x 32)' || fail "the window carries no 32 x 32 icon"
hints=$(xprop -id "$window" WM_NORMAL_HINTS)
size=$(sed -n 's/.*specified minimum size: //p' <<<"$hints")
[[ -n "$size" && "$(sed -n 's/.*specified maximum size: //p' <<<"$hints")" == "$size" ]] ||
  fail "the window's size is not fixed: $hints"
# Motif hints: flags, functions, decorations; minimize is 0x8 and maximize
# 0x10 among the functions, 0x20 and 0x40 among the decorations.
read -r functions decorations < <(xprop -id "$window" _MOTIF_WM_HINTS |
  sed -n 's/.*= *[^,]*, *\([^,]*\), *\([^,]*\),.*/\1 \2/p')
[[ -n "$functions" ]] || fail "the window has no Motif hints"
(( (functions & 0x18) == 0 && (decorations & 0x60) == 0 )) ||
  fail "the window offers minimize or maximize (functions $functions, decorations $decorations)"
echo "ok: window $window at 0,0, $(grep -E 'Width|Height' <<<"$info" | tr -s ' ' | tr '\n' ' ')"

if [[ -n "${VANTREL_SCREENSHOT:-}" ]]; then
  xwd -root -silent >"$work/screen.xwd"
  convert "xwd:$work/screen.xwd" "$VANTREL_SCREENSHOT"
  echo "screenshot: $VANTREL_SCREENSHOT"
fi

timeout 30 xdotool windowfocus --sync "$window" || fail "the window does not take the focus"
timeout 30 xdotool key Escape || fail "xdotool could not send Esc"
status=0
for _ in $(seq 300); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$app_pid" 2>/dev/null; then
  fail "Esc did not end vantrel"
fi
wait "$app_pid" || status=$?
app_pid=
[[ $status -eq 0 ]] || fail "after Esc the status is $status, not 0: $(cat "$work/app.err")"
echo "ok: Esc ended vantrel with status 0"
