#!/usr/bin/env bash
# The real vantrel-hunter program under Xvfb, driven with the mouse and the
# keyboard as a person would:
#  1. a hunt on a small save file guarded by a CRC-32: New hunt with 300,
#     Next with 250, Next with 200, the row selected and 9999 written (the
#     value and the CRC-32 changed, the backup kept);
#  2. the window opened again goes on with the kept hunt;
#  3. a long step (New hunt on a large sparse file) keeps the window painted
#     while a window covers it and goes, and Cancel stops it; the hunt
#     before is kept, and nothing is asked, since nothing is removed.
# Every wait is bounded, and waits for a state (a step kept, a file let go),
# never for a time alone.
#
#   hunter_program_test.sh PATH_TO_VANTREL_HUNTER PATH_TO_VANTREL_HUNT
# With VANTREL_SCREENSHOT_DIR=DIR set, the pictures are kept there:
# opened.png, step3.png, written.png, reopened.png, covered.png, during.png,
# cancelled.png.
set -euo pipefail
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
cli=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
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
for tool in Xvfb xdotool xwininfo xprop xwd xev convert compare truncate od gzip; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps installs it)"
done

# 60 bytes of filler with VALUE as a 2-byte big-endian number at offset 22,
# then their CRC-32, little-endian (gzip ends its output with the CRC-32 of
# what it packed, so).
save_with() {
  local value=$1 i bytes=""
  for ((i = 0; i < 60; i++)); do
    if ((i == 22)); then
      bytes+=$(printf '\\x%02x' $((value >> 8)))
    elif ((i == 23)); then
      bytes+=$(printf '\\x%02x' $((value & 255)))
    else
      bytes+=$(printf '\\x%02x' $(((i * 7 + 3) & 255)))
    fi
  done
  printf "$bytes" >"$work/body.dat"
  { cat "$work/body.dat"; gzip -c "$work/body.dat" | tail -c 8 | head -c 4; } >"$work/save.dat"
}
value_at_22() { od -An -tu1 -j22 -N2 "$work/save.dat" | awk '{print $1 * 256 + $2}'; }
# Whether save.dat's last 4 bytes are the CRC-32 of the 60 before them.
crc_holds() {
  head -c 60 "$work/save.dat" >"$work/body.dat"
  cmp -s <(tail -c 4 "$work/save.dat") <(gzip -c "$work/body.dat" | tail -c 8 | head -c 4)
}

start_xvfb
export XDG_DATA_HOME=$work/data

start_program() {
  (cd "$work" && QT_QPA_PLATFORM=xcb exec "$program") >"$work/app.out" 2>"$work/app.err" &
  app_pid=$!
  window=$(wait_for_window "Vantrel Hunter" 300)
  sleep 0.7
  # The layout's grid, from the line height u: the window's least width is
  # 2 margins + the label + 6 gaps + 33 lines (ui/hunter_controls.cc).
  local least
  least=$(xprop -id "$window" WM_NORMAL_HINTS | sed -n 's/.*program specified minimum size: \([0-9]*\) by.*/\1/p')
  u=
  for ((t = 8; t <= 64; t++)); do
    if (( 2 * (t * 3 / 4) + 5 * t + 6 * (t / 2) + 33 * t == least )); then u=$t; break; fi
  done
  [[ -n "$u" ]] || fail "the window's least width $least fits no line height"
  row=$((u * 3 / 2)) gap=$((u / 2)) margin=$((u * 3 / 4))
  field_x=$((margin + 5 * u + gap))
  read -r width height < <(xwininfo -id "$window" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w, h}')
  row1=$((margin + row / 2))
  row2=$((row1 + row + gap))
  # The encodings' tick list holds its 24 entries in columns of 11 half
  # lines at the least width, in rows a line and a half high, and is at
  # least 7 lines (ui/hunter_controls.cc); the status at the bottom 2 lines
  # and a quarter while it holds a line or two.
  local list_width columns rows tick
  list_width=$((least - 2 * margin - 5 * u - 3 * gap - 7 * u - u / 2))
  columns=$((list_width / (u * 11 / 2)))
  ((columns >= 1)) || columns=1
  rows=$(((24 + columns - 1) / columns))
  tick=$((rows * (u * 3 / 2) + u / 2))
  ((tick >= 7 * u)) || tick=$((7 * u))
  row4=$((row2 + row + gap + tick + gap))
  list_y=$((row4 + 3 * (row + gap) - row / 2))
  bottom=$((height - margin - (2 * u + u / 4) + row / 2))
  write_row=$((bottom - gap - row))
}
# Clicks at x, y of the window.
click() { timeout 30 xdotool mousemove --window "$window" --sync "$1" "$2" click 1; sleep 0.2; }
retype() { timeout 30 xdotool key ctrl+a; timeout 30 xdotool type --delay 5 "$1"; }
shot() {
  xwd -id "$window" -silent >"$work/$1.xwd"
  if [[ -n "${VANTREL_SCREENSHOT_DIR:-}" ]]; then
    mkdir -p "$VANTREL_SCREENSHOT_DIR"
    convert "xwd:$work/$1.xwd" "png:$VANTREL_SCREENSHOT_DIR/$1.png"
  fi
}
# The step's test: the first entry, "value".
choose_value_test() {
  click $((field_x + 3 * u)) "$row2"
  timeout 30 xdotool key Home Return
  sleep 0.2
}
# Waits, boundedly, until the kept hunt has step $1, as vantrel-hunt reads
# it, and then a moment for the window to show it.
wait_for_step() {
  local hunts=$work/data/vantrel/hunts folder
  for _ in $(seq 300); do
    if [[ -s "$hunts/hunts.txt" ]]; then
      folder=$hunts/$(head -1 "$hunts/hunts.txt")
      if "$cli" show "$folder" -o - 2>/dev/null | head -1 | grep -q "Step$1"$'\r$'; then
        sleep 0.5
        return
      fi
    fi
    sleep 0.1
  done
  fail "step $1 was not kept within 30 s: $(cat "$work/app.err")"
}

# 1. The scripted hunt.
save_with 300
start_program
shot opened
click $((field_x + 10 * u)) "$row1"
retype "$work/save.dat"
click $((field_x + 7 * u + gap + 4 * u)) "$row2"
retype 300
click $((margin + 3 * u)) "$row4"  # New hunt
wait_for_step 1
[[ -s "$work/data/vantrel/hunts/hunts.txt" ]] || fail "New hunt kept no hunt: $(cat "$work/app.err")"
step=1
for value in 250 200; do
  save_with "$value"
  choose_value_test
  click $((field_x + 7 * u + gap + 4 * u)) "$row2"
  retype "$value"
  click $((margin + 6 * u + gap + 2 * u)) "$row4"  # Next
  step=$((step + 1))
  wait_for_step "$step"
done
hunt=$work/data/vantrel/hunts/$(head -1 "$work/data/vantrel/hunts/hunts.txt")
[[ -d "$hunt" ]] || fail "the current hunt's folder $hunt is missing"
shot step3
# The same folder, read by the command line.
report=$("$cli" show "$hunt" -o - | tr -d '\r')
expected=$(printf '##\tOffset\tEncoding\tStep1\tStep2\tStep3\n1\t22\tu16be\t300\t250\t200\n2\t22\ti16be\t300\t250\t200')
[[ "$report" == "$expected" ]] || fail "after three steps vantrel-hunt shows: $report"
echo "ok: three steps kept in $hunt, as vantrel-hunt shows them"

click $((margin + 4 * u)) $((list_y + row + u / 2))  # the first candidate
click $((field_x + 4 * u)) "$write_row"
retype 9999
click $((field_x + 9 * u + gap + 2 * u)) "$write_row"  # Write
for _ in $(seq 300); do
  [[ "$(value_at_22)" == 9999 ]] && break
  sleep 0.1
done
sleep 0.3
[[ "$(value_at_22)" == 9999 ]] || fail "Write did not write 9999 at offset 22 (it holds $(value_at_22))"
[[ -s "$work/save.dat.bak" ]] || fail "Write kept no backup"
crc_holds || fail "Write did not keep the save's CRC-32 true"
shot written
echo "ok: 9999 written at offset 22 and the CRC-32 kept true, the old file kept as save.dat.bak"
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=

# 2. Opened again, the window goes on where it stopped.
start_program
shot reopened
[[ "$(xdotool getwindowname "$window")" == "Vantrel Hunter" ]] || fail "no window on reopening"
save_with 9999
choose_value_test
click $((field_x + 7 * u + gap + 4 * u)) "$row2"
retype 9999
click $((margin + 6 * u + gap + 2 * u)) "$row4"  # Next
wait_for_step 4
"$cli" show "$hunt" -o - | head -1 | grep -q $'Step4\r$' ||
  fail "the reopened window did not go on with the kept hunt: $("$cli" show "$hunt" 2>&1)"
echo "ok: the reopened window took a fourth step on the kept hunt"

# 3. A long step: New hunt on a large sparse file, covered and uncovered,
# then cancelled. Reading 4 TiB takes many minutes, far longer than this
# test may run: the step cannot end before Cancel stops it, however loaded
# the machine.
truncate -s 4T "$work/big.dat"
click $((field_x + 10 * u)) "$row1"
retype "$work/big.dat"
choose_value_test
click $((field_x + 7 * u + gap + 4 * u)) "$row2"
retype 7
timeout 30 xdotool mousemove 1000 740
sleep 0.3
click $((margin + 3 * u)) "$row4"  # New hunt: the hunt before is kept, nothing asked
timeout 30 xdotool mousemove 1000 740
sleep 0.5
shot before
xev -geometry 500x300+0+0 -name cover >/dev/null 2>&1 &
cover_pid=$!
sleep 1
shot covered
kill "$cover_pid"
wait "$cover_pid" 2>/dev/null || true
cover_pid=
sleep 0.7
shot during
ls -l "/proc/$app_pid/fd" 2>/dev/null | grep -q "$work/big.dat" ||
  fail "no step is going: the program does not hold big.dat open"
# The pictures, above the bottom row (progress and status), must agree.
crop="${width}x$((write_row - row))+0+0"
differ() {
  convert "xwd:$work/$1.xwd" -crop "$crop" +repage "$work/a.png"
  convert "xwd:$work/$2.xwd" -crop "$crop" +repage "$work/b.png"
  local n
  n=$(compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1 || true)
  echo "${n%%.*}"
}
covered=$(differ before covered)
(( covered > 1000 )) || fail "the covering window did not cover the hunter ($covered pixels differ)"
during=$(differ before during)
(( during == 0 )) || fail "after the covering window went, $during pixels are not the window's own"
echo "ok: covered during the step ($covered pixels differed), repainted whole once uncovered"

holds_big() { ls -l "/proc/$app_pid/fd" 2>/dev/null | grep -q "$work/big.dat"; }
holds_big || fail "the step ended before Cancel: $(cat "$work/app.err")"
click $((width - margin - 5 * u / 2)) "$bottom"  # Cancel
for _ in $(seq 300); do
  holds_big || break
  sleep 0.1
done
holds_big && fail "Cancel did not stop the step"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended: $(cat "$work/app.err")"
# Once the step has let the file go, the window says the hunt is cancelled
# (in its status, with no box: a box would say the step ended by itself).
sleep 0.5
shot cancelled
windows=$(xdotool search --onlyvisible --name "^Vantrel Hunter\$" 2>/dev/null | wc -l)
(( windows == 1 )) || fail "$windows windows are shown after Cancel: a box came up"
[[ -d "$hunt" ]] || fail "the cancelled New hunt removed the current hunt"
[[ "$(head -1 "$work/data/vantrel/hunts/hunts.txt")" == "$(basename "$hunt")" ]] ||
  fail "the cancelled New hunt is listed: $(cat "$work/data/vantrel/hunts/hunts.txt")"
ls "$work/data/vantrel/hunts" | grep -q '^big' && fail "the cancelled New hunt left a folder"
echo "ok: Cancel stopped the step and the current hunt is kept"
