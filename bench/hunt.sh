# The rows of vantrel-hunt, sourced by bench/run after its helpers (timings,
# row, peak_row, ratio, verdict, seconds) and the series snapshots exist.
# Each step is timed alone: its hunt folder is put back as it was before
# every run (hyperfine --prepare), and the step is set against cat of the
# snapshot it reads (the cost of reading the file from the page cache).
hunt="$build/bin/vantrel-hunt"
[[ -x "$hunt" ]] || { echo "bench/run: $hunt is missing; build first (make bench does)" >&2; exit 2; }

hs=("${snap[0]}" "${snap[1]}")
hunt_row() {  # name, label, target ratio, baseline label, then the two medians
  local name=$1 label=$2 target=$3 base=$4
  r=$(ratio "$5" "$6")
  row "$name" "$label" "$(seconds "$5")" "$base $(seconds "$6")" "$r x" "at most $target x $base" \
    "$(verdict "$r" "<=" "$target")"
}

echo "timing H1-H4 on ${hs[*]} and 100 KB saves ($runs runs each)"
cat "${hs[@]}" >/dev/null
rm -rf hunt-h1 hunt-h2 hunt-h2-base hunt-h2-base-b hunt-h3 hunt-h3-base
# H1: the first step with a number, every encoding, one pass.
timings h1 "rm -rf hunt-h1" "$hunt start hunt-h1 ${hs[0]} 1012563520 --as all" "cat ${hs[0]} >/dev/null"
hunt_row H1 "start, a number, --as all, $size" 1.0 cat "${t[0]}" "${t[1]}"
# H2: the next step from a few hundred candidates (every encoding's).
"$hunt" start hunt-h2-base "${hs[0]}" 1012563520 --as all >/dev/null
timings h2 "rm -rf hunt-h2 && cp -r hunt-h2-base hunt-h2" "$hunt next hunt-h2 ${hs[1]} down" \
  "cat ${hs[1]} >/dev/null"
hunt_row H2 "next, down, from a few hundred candidates" 0.5 cat \
  "${t[0]}" "${t[1]}"
# H2b: the next step from about 100,000 candidates (u32le values in 0..400000
# of the first snapshot), nearly all of which stay.
"$hunt" start hunt-h2-base-b "${hs[0]}" 0..400000 --as u32le >/dev/null
timings h2b "rm -rf hunt-h2 && cp -r hunt-h2-base-b hunt-h2" "$hunt next hunt-h2 ${hs[1]} same" \
  "cat ${hs[1]} >/dev/null"
hunt_row H2b "next, same, from about 100,000 candidates" 0.5 cat "${t[0]}" "${t[1]}"
# H3: any, then changed: a copy of the first snapshot, then a pass over both.
timings h3 "rm -rf hunt-h3" \
  "sh -c '$hunt start hunt-h3 ${hs[0]} any --as all && $hunt next hunt-h3 ${hs[1]} changed'" \
  "cat ${hs[0]} ${hs[1]} >/dev/null"
hunt_row H3 "start any, then next changed, $size" 3.0 cat "${t[0]}" "${t[1]}"
"$hunt" start hunt-h3-base "${hs[0]}" any --as all >/dev/null
rm -rf hunt-h3 && cp -r hunt-h3-base hunt-h3
m=$(peak "$hunt" next hunt-h3 "${hs[1]}" changed)
row H3 "peak resident memory of next changed" "$m MiB" "" "" "under 64 MiB" "$(verdict "$m" "<=" 63.999)"
rm -rf hunt-h1 hunt-h2 hunt-h2-base hunt-h2-base-b hunt-h3 hunt-h3-base

# H4: a 100 KB save file, each step against cmp -l of two such files (for
# comparison) and against the crash-safe probe (bench/crash_safe_probe.c):
# reading the save and switching a small state with the syncs a crash-safe
# switch needs, the least a durable step can cost. Each command is run
# without a shell and many times (as the 100 KB rows above).
probe="$build/bin/vantrel-crash-safe-probe"
[[ -x "$probe" ]] || { echo "bench/run: $probe is missing; build first (make bench does)" >&2; exit 2; }
saves=(save-100K-1.bin save-100K-2.bin save-100K-3.bin)
if [[ ! -f "${saves[2]}" ]]; then
  "$series_generate" 100K 5 "${saves[@]/%/.part}"
  for f in "${saves[@]}"; do mv "$f.part" "$f"; done
fi
hunt_small_runs=$((runs < 100 ? 100 : runs))
# The median of one command run many times, each after `prepare` (a command
# run without a shell; "" for none).
small_time() {  # name, prepare, the command
  local name=$1 prepare=$2
  local args=(--style none -N -i --warmup 10 --runs "$hunt_small_runs" --export-json "$name.json")
  [[ -z "$prepare" ]] || args+=(--prepare "$prepare")
  hyperfine "${args[@]}" "$3" >/dev/null 2>>hyperfine.log || { cat hyperfine.log >&2; exit 2; }
  jq -r '.results[0].median' "$name.json"
}
hunt_small() {  # name, the folder put back before each run ("" for none), the command
  local name=$1 base=$2
  if [[ -n "$base" ]]; then
    small_time "$name" "sh -c 'rm -rf hunt-h4 && cp -r $base hunt-h4'" "$3"
  else
    small_time "$name" "rm -rf hunt-h4" "$3"
  fi
}
# A step's row: against cmp -l as the row always was, and against the probe.
small_step_row() {  # name, label, the step's median
  local r
  r=$(ratio "$3" "$cmp_time")
  row "$1" "$2" "$(ms "$3")" "cmp -l $(ms "$cmp_time")" "$r x" "(for comparison)" ""
  r=$(ratio "$3" "$probe_time")
  row "" "against the crash-safe probe" "" "probe $(ms "$probe_time")" "$r x" "at most 1.5 x probe" \
    "$(verdict "$r" "<=" 1.5)"
}
cmp_time=$(hyperfine --style none -N -i --warmup 10 --runs "$hunt_small_runs" --export-json h4cmp.json \
  "cmp -l ${saves[0]} ${saves[1]}" >/dev/null 2>>hyperfine.log && jq -r '.results[0].median' h4cmp.json)
rm -rf probe-h4 && mkdir probe-h4
# The probe writes a new state each time, as a step writes new files.
probe_time=$(small_time h4probe "rm -f probe-h4/state" "$probe step ${saves[1]} probe-h4")
probe_replace_time=$(small_time h4replace "" "$probe replace ${saves[1]} probe-h4/save")
row H4p "crash-safe probe: read, sync state and index" "$(ms "$probe_time")" "cmp -l $(ms "$cmp_time")" \
  "$(ratio "$probe_time" "$cmp_time") x" "(the steps' baseline)" ""
row "" "probe replacing a 100 KB file crash-safely" "$(ms "$probe_replace_time")" \
  "probe $(ms "$probe_time")" "$(ratio "$probe_replace_time" "$probe_time") x" "(a write's baseline)" ""
t_a=$(hunt_small h4a "" "$hunt start hunt-h4 ${saves[0]} any")
small_step_row H4a "100 KB save: start any" "$t_a"
t_d=$(hunt_small h4d "" "$hunt start hunt-h4 ${saves[0]} 1012563520")
small_step_row H4b "100 KB save: start with a number" "$t_d"
rm -rf hunt-h4-base && "$hunt" start hunt-h4-base "${saves[0]}" any >/dev/null
t_b=$(hunt_small h4b hunt-h4-base "$hunt next hunt-h4 ${saves[1]} changed")
small_step_row H4c "100 KB save: next changed after any (dense)" "$t_b"
"$hunt" next hunt-h4-base "${saves[1]}" changed >/dev/null || true
t_c=$(hunt_small h4c hunt-h4-base "$hunt next hunt-h4 ${saves[2]} down")
small_step_row H4d "100 KB save: next down from a list" "$t_c"
"$hunt" next hunt-h4-base "${saves[2]}" down >/dev/null || true
t_u=$(hunt_small h4u hunt-h4-base "$hunt undo hunt-h4")
small_step_row H4e "100 KB save: undo" "$t_u"
# A list step that follows a shift: a longer name near the save's start (the
# previous snapshot kept, the offset map built, the candidates tested where
# they went).
{ head -c 3000 "${saves[0]}"; printf 'a longer name here'; tail -c +3001 "${saves[0]}"; } >save-h4-shifted.bin
rm -rf hunt-h4-moves && "$hunt" start hunt-h4-moves "${saves[0]}" 1012563520 >/dev/null
t_s=$(hunt_small h4f hunt-h4-moves "$hunt next hunt-h4 save-h4-shifted.bin same")
small_step_row H4f "100 KB save: next same from a list, shifted near its start" "$t_s"
rm -rf hunt-h4 hunt-h4-base hunt-h4-moves probe-h4 save-h4-shifted.bin

# H5: following moves, the offset map alone (vantrel-bench-offset-map): the
# first snapshot against a copy with 41 bytes inserted near its start, set
# against cat of the new snapshot; its peak memory; and a 100 KB save with a
# longer name near its start, against cmp -l as the H4 rows.
offset_map="$build/bin/vantrel-bench-offset-map"
if [[ ! -f shifted.bin ]]; then
  { head -c 5000 "${hs[0]}"; printf 'forty-one bytes inserted near the start!!'
    tail -c +5001 "${hs[0]}"; } >shifted.bin.part
  mv shifted.bin.part shifted.bin
fi
cat "${hs[0]}" shifted.bin >/dev/null
timings h5 "" "$offset_map ${hs[0]} shifted.bin" "cat shifted.bin >/dev/null"
hunt_row H5 "offset map, $size shifted near its start" 1.5 cat "${t[0]}" "${t[1]}"
peak_row H5 "$offset_map" "${hs[0]}" shifted.bin
# H5c: the whole list step on the same shifted snapshot, as a hunt takes
# it: the first snapshot is over the keep budget, so the step before kept
# its candidates' neighbourhoods; the step finds them again 41 bytes on
# and tests its candidates there. Against cat of the new snapshot, and its
# peak memory.
rm -rf hunt-h5c-base && "$hunt" start hunt-h5c-base "${hs[0]}" 1012563520 --as all >/dev/null
timings h5c "sh -c 'rm -rf hunt-h5c && cp -r hunt-h5c-base hunt-h5c'" \
  "$hunt next hunt-h5c shifted.bin same" "cat shifted.bin >/dev/null"
hunt_row H5c "next same from a list, $size shifted near its start" 1.5 cat "${t[0]}" "${t[1]}"
rm -rf hunt-h5c && cp -r hunt-h5c-base hunt-h5c
m=$(peak "$hunt" next hunt-h5c shifted.bin same)
row H5c "peak resident memory of that step" "$m MiB" "" "" "under 64 MiB" "$(verdict "$m" "<=" 63.999)"
rm -rf hunt-h5c hunt-h5c-base
# H5t: a step from text candidates (a price written as text in every 997th
# record) of a 48 MiB JSON-like save with a longer name near its start: the
# previous snapshot kept, read a piece at a time around each candidate, and
# the candidates found again 2 bytes on. Its peak memory, and its time
# against cat of the new snapshot (the step also keeps the new snapshot).
json=(save-48M-1.json save-48M-2.json)
if [[ ! -f "${json[1]}" ]]; then
  awk 'BEGIN {
    printf "{\"hero\": \"Bob\", \"gold\": 987654, \"items\": [\n"
    for (k = 0; size < 48 * 1048576; k++) {
      line = sprintf("  {\"id\": %d, \"name\": \"item %d\", \"price\": %d, \"weight\": %.2f},\n",
                     k, k, k % 997 == 0 ? 31337 : k * 41 % 100000, k / 4)
      printf "%s", line
      size += length(line)
    }
    printf "  {\"id\": -1}\n]}\n"
  }' >"${json[0]}.part"
  sed '1s/"Bob"/"Bobby"/' "${json[0]}.part" >"${json[1]}.part"
  for f in "${json[@]}"; do mv "$f.part" "$f"; done
fi
rm -rf hunt-h5t-base && "$hunt" start hunt-h5t-base "${json[0]}" 31337 --as text >/dev/null
cat "${json[1]}" >/dev/null
timings h5t "sh -c 'rm -rf hunt-h5t && cp -r hunt-h5t-base hunt-h5t'" \
  "$hunt next hunt-h5t ${json[1]} same" "cat ${json[1]} >/dev/null"
row H5t "next same from text, 48 MiB JSON, shifted" "$(seconds "${t[0]}")" \
  "cat $(seconds "${t[1]}")" "$(ratio "${t[0]}" "${t[1]}") x" "" ""
rm -rf hunt-h5t && cp -r hunt-h5t-base hunt-h5t
m=$(peak "$hunt" next hunt-h5t "${json[1]}" same)
row H5t "peak resident memory of that step" "$m MiB" "" "" "under 64 MiB" "$(verdict "$m" "<=" 63.999)"
rm -rf hunt-h5t hunt-h5t-base
{ head -c 3000 "${saves[0]}"; printf 'a longer name here'; tail -c +3001 "${saves[0]}"; } >save-100K-shifted.bin
t_m=$(hunt_small h5b "" "$offset_map ${saves[0]} save-100K-shifted.bin")
hunt_row H5b "100 KB save: offset map, shifted near its start" 1.5 "cmp -l" "$t_m" "$cmp_time"
rm -f save-100K-shifted.bin

# H6: next changed after start any alone, on $size and $half_size: the new
# snapshot and the kept copy read side by side, the mask of changed bytes
# and what is kept written, against cat of the snapshot. The folder is put
# back to its first step before each run (its copy stays; the step's files
# go).
half_size=${BENCH_HALF_SIZE:-$([[ -n "${BENCH_QUICK:-}" ]] && echo 32M || echo 512M)}
half=(series-$half_size-1.bin series-$half_size-2.bin)
if [[ ! -f "${half[1]}" ]]; then
  echo "making ${half[*]}"
  "$series_generate" "$half_size" 150 "${half[@]/%/.part}"
  for f in "${half[@]}"; do mv "$f.part" "$f"; done
fi
h6_case() {  # name, the size's label, then the two snapshots
  local name=$1 label=$2 first=$3 second=$4
  rm -rf hunt-h6
  "$hunt" start hunt-h6 "$first" any --as all >/dev/null
  cp hunt-h6/hunt.txt hunt-h6.txt
  cat "$first" "$second" hunt-h6/step-1.data >/dev/null
  local back="sh -c 'rm -f hunt-h6/step-2.* && cp hunt-h6.txt hunt-h6/hunt.txt'"
  timings "$name" "$back" "$hunt next hunt-h6 $second changed" "$hunt next hunt-h6 $second changed -j 1" \
    "cat $second >/dev/null"
  hunt_row "$name" "next changed after start any, $label" 1.0 cat "${t[0]}" "${t[2]}"
  hunt_row "" "the same on -j 1" 1.5 cat "${t[1]}" "${t[2]}"
  rm -rf hunt-h6 hunt-h6.txt
}
echo "timing H6 on $size and $half_size ($runs runs each)"
h6_case H6 "$size" "${hs[0]}" "${hs[1]}"
h6_case H6h "$half_size" "${half[0]}" "${half[1]}"

# H7: show -o of a dense hunt (start any on a random 1 MiB file: every
# offset in every encoding, about 23 million lines) to a new file, against
# dd writing as many bytes, as D1's report is.
dense_hunt=dense-1M.bin
[[ -f "$dense_hunt" ]] || { "$generate" random 1M 21 "$dense_hunt.part" && mv "$dense_hunt.part" "$dense_hunt"; }
rm -rf hunt-h7 && "$hunt" start hunt-h7 "$dense_hunt" any >/dev/null
reports+=(h7.out dd7.out)
"$hunt" show hunt-h7 -o h7.out
h7_bytes=$(stat -c %s h7.out)
h7_lines=$(($(wc -l <h7.out) - 1))
echo "timing H7: show -o of $h7_lines candidates ($runs runs each)"
timings h7 "rm -f h7.out dd7.out; sync" "$hunt show hunt-h7 -o h7.out" \
  "dd if=/dev/zero of=dd7.out bs=1M count=$h7_bytes iflag=count_bytes status=none"
hunt_row H7 "show -o of a dense hunt, $h7_lines lines" 1.25 dd "${t[0]}" "${t[1]}"
m=$(peak "$hunt" show hunt-h7 -o h7.out)
row H7 "peak resident memory of show -o" "$m MiB" "" "" "under 64 MiB" "$(verdict "$m" "<=" 63.999)"
rm -rf hunt-h7

# H8: write on a 100 KB save with a CRC-32 trailer (two steps kept, the
# CRC found and rewritten, the backup made), against the crash-safe probe
# replacing a file of that size. The saves: a pattern, the gold as a
# big-endian u16 10 bytes before the end, a big-endian CRC-32 of everything
# before it in the last 4 bytes.
make_crc_save() {  # out, size, gold
  python3 - "$@" <<'PY'
import sys, zlib
out, size, gold = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
b = bytearray((i * 131 + (i >> 8)) & 0xFF for i in range(size))
b[size - 10:size - 8] = gold.to_bytes(2, "big")
b[size - 4:] = zlib.crc32(bytes(b[:size - 4])).to_bytes(4, "big")
open(out, "wb").write(b)
PY
}
rm -rf hunt-h8 save-h8-*
make_crc_save save-h8-1.bin 102400 300
make_crc_save save-h8-2.bin 102400 250
cp save-h8-2.bin save-h8-2.orig
"$hunt" start hunt-h8 save-h8-1.bin 300 --as u16be >/dev/null
"$hunt" next hunt-h8 save-h8-2.bin 250 >/dev/null
t_probe=$(small_time h8p "" "$probe replace save-h8-2.orig save-h8-target")
t_w=$(small_time h8w "sh -c 'cp save-h8-2.orig save-h8-2.bin && rm -f save-h8-2.bin.bak'" \
  "$hunt write hunt-h8 9999")
hunt_row H8 "100 KB save: write, its CRC-32 kept, backup" 2.0 "probe" "$t_w" "$t_probe"
t_n=$(small_time h8n "cp save-h8-2.orig save-h8-2.bin" "$hunt write hunt-h8 9999 --no-backup")
hunt_row H8b "100 KB save: write --no-backup" 2.0 "probe" "$t_n" "$t_probe"
rm -rf hunt-h8 save-h8-*
