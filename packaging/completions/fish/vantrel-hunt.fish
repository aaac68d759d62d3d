# fish completion for vantrel-hunt: the commands, their options, the
# encodings (comma-separated lists too), the hunt folders and files, and the
# tests of a step. Installed as
# /usr/share/fish/vendor_completions.d/vantrel-hunt.fish.

set -l __vantrel_hunt_commands start next show undo set write sums restore

# The command, and how many of its operands stand before the word being
# completed: "start 2".
function __vantrel_hunt_position
    set -l command
    set -l count 0
    set -l value 0
    for word in (commandline -opc)[2..-1]
        if test $value -eq 1
            set value 0
            continue
        end
        switch $word
            case --as --align -j --threads --limit -o --output --file --keep
                set value 1
            case '-*'
            case '*'
                if test -z "$command"
                    set command $word
                else
                    set count (math $count + 1)
                end
        end
    end
    echo $command $count
end

# Whether the word being completed is operand N of COMMAND: __vantrel_hunt_at
# COMMAND N.
function __vantrel_hunt_at
    test "$(__vantrel_hunt_position)" = "$argv"
end

# The encodings after what the token being completed already lists.
function __vantrel_hunt_encodings
    set -l token (commandline -ct)
    set -l prefix (string replace -r '[^,]*$' '' -- $token)
    set -l offered u8 i8 u16le u16be i16le i16be u24le u24be i24le i24be u32le u32be \
        i32le i32be u64le u64be i64le i64be f32le f32be f64le f64be text text16le
    if test (string split ' ' -- (__vantrel_hunt_position))[1] = start
        set offered all int float $offered
    end
    printf '%s\n' $prefix$offered
end

complete -c vantrel-hunt -f
complete -c vantrel-hunt -n "not __fish_seen_subcommand_from $__vantrel_hunt_commands" \
    -a 'start next show undo set write sums restore'
complete -c vantrel-hunt -s h -l help -d 'show the help, and exit'
complete -c vantrel-hunt -n "not __fish_seen_subcommand_from $__vantrel_hunt_commands" \
    -l version -d "show the program's version, and exit"
complete -c vantrel-hunt -n '__fish_seen_subcommand_from start set' -l as -x \
    -a '(__vantrel_hunt_encodings)' -d 'the encodings'
complete -c vantrel-hunt -n '__fish_seen_subcommand_from start' -l align -x -a '1 2 4 8' \
    -d 'only offsets that are multiples of A'
complete -c vantrel-hunt -n '__fish_seen_subcommand_from start next' -s j -l threads -x \
    -d 'threads that read and scan'
complete -c vantrel-hunt -n '__fish_seen_subcommand_from show' -l limit -x -d 'the rows shown'
complete -c vantrel-hunt -n '__fish_seen_subcommand_from show' -s o -l output -r -F \
    -d 'every candidate as a report'
complete -c vantrel-hunt -n '__fish_seen_subcommand_from set write' -l no-backup -d 'keep no FILE.bak'
complete -c vantrel-hunt -n '__fish_seen_subcommand_from start' -l keep -x \
    -d 'keep snapshots up to SIZE bytes for write'
complete -c vantrel-hunt -n '__fish_seen_subcommand_from write' -l file -r -F -d 'the file to write'
complete -c vantrel-hunt -n '__fish_seen_subcommand_from write' -l no-sums \
    -d 'write even where a checksum cannot be worked out'
# The operands: HUNT a folder, FILE a file, TEST a test.
complete -c vantrel-hunt -n '__vantrel_hunt_at start 0; or __vantrel_hunt_at next 0; or __vantrel_hunt_at show 0; or __vantrel_hunt_at undo 0; or __vantrel_hunt_at write 0; or __vantrel_hunt_at sums 0' \
    -a '(__fish_complete_directories)'
complete -c vantrel-hunt -n '__vantrel_hunt_at start 1; or __vantrel_hunt_at next 1; or __vantrel_hunt_at set 0; or __vantrel_hunt_at sums 1; or __vantrel_hunt_at restore 0' -F
complete -c vantrel-hunt -n '__vantrel_hunt_at start 2' -a any -d 'anything'
complete -c vantrel-hunt -n '__vantrel_hunt_at next 2' -a 'same changed up down up: down:'
