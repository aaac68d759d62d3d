#!/usr/bin/env bash
# The real vantrel program under Xvfb keeps its window painted while a run
# works: during a long run on large sparse files, a window mapped over the
# dialog and unmapped again leaves the dialog's own picture. The dialog is
# compared, away from its progress bar, with a picture taken before the run.
# Then the completion box comes, and the dialog ends with Esc.
#
#   repaint_during_run_test.sh PATH_TO_VANTREL
# With VANTREL_SCREENSHOT_DIR=DIR set, the pictures are kept there
# (before.png, covered.png, during.png, after.png, and after-box.png: the box
# on its own, since a picture of the whole screen shows Qt's boxes, which
# have a visual of their own, as black without a compositor).
set -euo pipefail
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
xvfb_pid=
app_pid=
cover_pid=
cleanup() {
  [[ -n "$cover_pid" ]] && kill "$cover_pid" 2>/dev/null || true
  [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=x_session.sh
source "$(dirname "$0")/x_session.sh"
for tool in Xvfb xdotool xwininfo xwd xev convert compare truncate; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps installs it)"
done

# Two equal sparse files: no disk space, and a run long enough to look at
# (the engine reads every byte of them).
truncate -s 32G "$work/one.bin" "$work/two.bin"

start_xvfb

(cd "$work" && QT_QPA_PLATFORM=xcb exec "$program") >"$work/app.out" 2>"$work/app.err" &
app_pid=$!
window=$(wait_for_window Vantrel 300)
sleep 0.5

# The window is 271 x 206 dialog units; a control's place in pixels follows.
read -r width height < <(xwininfo -id "$window" |
  awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w, h}')
at() { echo "$(($1 * width / 271)) $(($2 * height / 206))"; }

shot() { xwd -id "$window" -silent >"$work/$1.xwd"; }
keep() {
  [[ -n "${VANTREL_SCREENSHOT_DIR:-}" ]] || return 0
  mkdir -p "$VANTREL_SCREENSHOT_DIR"
  xwd -root -silent | convert xwd:- "png:$VANTREL_SCREENSHOT_DIR/$1.png"
}
# The pixels that differ between two pictures of the dialog, outside the rows
# of the progress bar (76 to 85 dialog units, with a pixel's margin).
differing() {
  local bar_top=$((76 * height / 206 - 2)) bar_end=$((86 * height / 206 + 2)) total=0 n
  for crop in "${width}x${bar_top}+0+0" "${width}x$((height - bar_end))+0+${bar_end}"; do
    convert "xwd:$work/$1.xwd" -crop "$crop" +repage "$work/a.png"
    convert "xwd:$work/$2.xwd" -crop "$crop" +repage "$work/b.png"
    n=$(compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1 || true)
    total=$((total + ${n%%.*}))
  done
  echo "$total"
}

# The width 1 button, then the three paths typed and the focus moved with Tab
# to Difference; the pointer is moved off the window so that nothing is lit.
timeout 30 xdotool mousemove --sync $(at 165 114) click 1
timeout 30 xdotool mousemove --sync $(at 150 27) click 1
timeout 30 xdotool type --delay 5 one.bin
timeout 30 xdotool key Tab
timeout 30 xdotool type --delay 5 two.bin
timeout 30 xdotool key Tab
timeout 30 xdotool type --delay 5 report.txt
timeout 30 xdotool key Tab Tab Tab Tab Tab Tab
timeout 30 xdotool mousemove --sync 1000 740
sleep 0.5
shot before
keep before

timeout 30 xdotool key Return  # Difference, which has the focus
sleep 0.5
xev -geometry 700x500+0+0 -name cover >/dev/null 2>&1 &
cover_pid=$!
for _ in $(seq 100); do
  xdotool search --onlyvisible --name '^cover$' >/dev/null 2>&1 && break
  sleep 0.1
done
sleep 0.5
shot covered
keep covered
kill "$cover_pid"
wait "$cover_pid" 2>/dev/null || true
cover_pid=
sleep 0.7
shot during
keep during
box=$(xdotool search --onlyvisible --name '^Finished$' 2>/dev/null | head -1 || true)
[[ -z "$box" ]] || fail "the run ended before it could be looked at; the files are too small here"
# The report is written to a temporary file and named only when the run ends,
# so a run going on shows as the program holding File 1 open.
ls -l "/proc/$app_pid/fd" 2>/dev/null | grep -q "$work/one.bin" ||
  fail "no run is going: the program does not hold one.bin open"

covered=$(differing before covered)
(( covered > 1000 )) || fail "the covering window did not cover the dialog ($covered pixels differ)"
during=$(differing before during)
(( during == 0 )) || fail "after the covering window went, $during pixels of the dialog are not its own"
echo "ok: covered during the run ($covered pixels differed), repainted whole once uncovered"

box=$(wait_for_window Finished 1200)
sleep 1
keep after
if [[ -n "${VANTREL_SCREENSHOT_DIR:-}" ]]; then
  xwd -id "$box" -silent | convert xwd:- "png:$VANTREL_SCREENSHOT_DIR/after-box.png"
fi
echo "ok: the completion box came after the run"
timeout 30 xdotool windowfocus --sync "$box" key Return
sleep 0.3
timeout 30 xdotool windowfocus --sync "$window" key Escape
status=0
for _ in $(seq 300); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "Esc did not end vantrel after the run"
wait "$app_pid" || status=$?
app_pid=
[[ $status -eq 0 ]] || fail "after Esc the status is $status, not 0: $(cat "$work/app.err")"
echo "ok: Esc ended vantrel with status 0"
