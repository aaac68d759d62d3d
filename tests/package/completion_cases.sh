#!/usr/bin/env bash
# What every shell's completion must offer, sourced by the bash test
# (completion_test.sh) and the zsh and fish test (shell_completion_test.sh)
# after they set `programs`: a table of LINE|WHAT IT OFFERS that holds in all
# three shells, in a folder with two files (a.bin, b.bin) and a subfolder
# (dir), and the two checks each shell runs with its own `offers`.

has() { [[ " ${programs[*]} " == *" $1 "* ]]; }

cases=()
has vantrel-compare && cases+=(
  "vantrel-compare -w |1 2 3 4"
  "vantrel-compare -w 2 --zero-file |1 2"
  "vantrel-compare --wi|--width"
  "vantrel-compare -w 2 -d |a.bin b.bin dir"
  "vantrel-compare -w 2 -d a.bin |a.bin b.bin dir"
)
has vantrel-track && cases+=(
  "vantrel-track -w |1 2 3 4 8"
  "vantrel-track -w 4 --align |1 2 4 8"
  "vantrel-track --fl|--float"
  "vantrel-track -w 2 |a.bin b.bin dir"
  "vantrel-track -w 2 a.bin |any"
  "vantrel-track -w 2 a.bin 300 |a.bin b.bin dir"
  "vantrel-track -w 2 a.bin 300 b.bin |any changed down down: same up up:"
  "vantrel-track -w 2 a.bin 300 b.bin u|up up:"
  "vantrel-track -w 2 --within r.txt a.bin |any"
)
has vantrel-hunt && cases+=(
  "vantrel-hunt |next restore set show start sums undo write"
  "vantrel-hunt s|set show start sums"
  "vantrel-hunt start |dir"
  "vantrel-hunt start h |a.bin b.bin dir"
  "vantrel-hunt start h a.bin |any"
  "vantrel-hunt next h a.bin |changed down down: same up up:"
  "vantrel-hunt start h a.bin 300 --align |1 2 4 8"
  "vantrel-hunt start h a.bin 300 --as f|f32be f32le f64be f64le float"
  "vantrel-hunt start h a.bin 300 --as u16le,i3|u16le,i32be u16le,i32le"
  "vantrel-hunt set a.bin 12 9999 --as i|i16be i16le i24be i24le i32be i32le i64be i64le i8"
  "vantrel-hunt undo |dir"
)

# check_cases OFFERS LABEL: each line of `cases` offers what it says.
check_cases() {
  local offers=$1 label=$2 entry line want got
  for entry in "${cases[@]}"; do
    line=${entry%%|*}
    want=${entry#*|}
    got=$($offers "$line")
    [[ $got == "$want" ]] || fail "$label'$line' offers '$got', not '$want'"
  done
}

# check_help_options OFFERS LABEL HUNT_FOLDER: every long option a program's
# --help names is offered (for vantrel-hunt, by one of its commands, asked
# after HUNT_FOLDER where the shell wants the hunt named first).
check_help_options() {
  local offers=$1 label=$2 folder=$3 program help offered command option
  for program in "${programs[@]}"; do
    help=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/$program" --help 2>/dev/null) ||
      { fail "$program --help exits with $?"; continue; }
    offered=" $($offers "$program --") "
    if [[ $program == vantrel-hunt ]]; then
      for command in start next show undo set write sums restore; do
        offered+=" $($offers "$program $command $folder--") "
      done
    fi
    for option in $(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
      [[ $offered == *" $option "* ]] ||
        fail "$label$program --help names $option, which its completion does not offer"
    done
  done
}
