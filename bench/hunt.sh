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

# H4: a 100 KB save file, each step against cmp -l of two such files, each
# command run without a shell and many times (as the 100 KB rows above).
saves=(save-100K-1.bin save-100K-2.bin save-100K-3.bin)
if [[ ! -f "${saves[2]}" ]]; then
  "$series_generate" 100K 5 "${saves[@]/%/.part}"
  for f in "${saves[@]}"; do mv "$f.part" "$f"; done
fi
hunt_small_runs=$((runs < 100 ? 100 : runs))
hunt_small() {  # name, the folder put back before each run ("" for none), the command
  local name=$1 base=$2
  local args=(--style none -N -i --warmup 10 --runs "$hunt_small_runs" --export-json "$name.json")
  if [[ -n "$base" ]]; then
    args+=(--prepare "sh -c 'rm -rf hunt-h4 && cp -r $base hunt-h4'")
  else
    args+=(--prepare "rm -rf hunt-h4")
  fi
  hyperfine "${args[@]}" "$3" >/dev/null 2>>hyperfine.log || { cat hyperfine.log >&2; exit 2; }
  jq -r '.results[0].median' "$name.json"
}
cmp_time=$(hyperfine --style none -N -i --warmup 10 --runs "$hunt_small_runs" --export-json h4cmp.json \
  "cmp -l ${saves[0]} ${saves[1]}" >/dev/null 2>>hyperfine.log && jq -r '.results[0].median' h4cmp.json)
t_a=$(hunt_small h4a "" "$hunt start hunt-h4 ${saves[0]} any")
hunt_row H4a "100 KB save: start any" 2.0 "cmp -l" "$t_a" "$cmp_time"
t_d=$(hunt_small h4d "" "$hunt start hunt-h4 ${saves[0]} 1012563520")
hunt_row H4b "100 KB save: start with a number" 2.0 "cmp -l" "$t_d" "$cmp_time"
rm -rf hunt-h4-base && "$hunt" start hunt-h4-base "${saves[0]}" any >/dev/null
t_b=$(hunt_small h4b hunt-h4-base "$hunt next hunt-h4 ${saves[1]} changed")
hunt_row H4c "100 KB save: next changed after any" 2.0 "cmp -l" "$t_b" "$cmp_time"
"$hunt" next hunt-h4-base "${saves[1]}" changed >/dev/null || true
t_c=$(hunt_small h4c hunt-h4-base "$hunt next hunt-h4 ${saves[2]} down")
hunt_row H4d "100 KB save: next down from a list" 2.0 "cmp -l" "$t_c" "$cmp_time"
rm -rf hunt-h4 hunt-h4-base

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
{ head -c 3000 "${saves[0]}"; printf 'a longer name here'; tail -c +3001 "${saves[0]}"; } >save-100K-shifted.bin
t_m=$(hunt_small h5b "" "$offset_map ${saves[0]} save-100K-shifted.bin")
hunt_row H5b "100 KB save: offset map, shifted near its start" 1.5 "cmp -l" "$t_m" "$cmp_time"
rm -f save-100K-shifted.bin
