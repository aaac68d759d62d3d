# fish completion for vantrel-track: its options, the widths and alignments,
# files, and after each file the tests its value can pass. Installed as
# /usr/share/fish/vendor_completions.d/vantrel-track.fish.

# How many FILE and TEST operands stand before the word being completed.
function __vantrel_track_operands
    set -l count 0
    set -l value 0
    for word in (commandline -opc)[2..-1]
        if test $value -eq 1
            set value 0
            continue
        end
        switch $word
            case -w --width --align --within -o --output -j --threads
                set value 1
            case '-*'
            case '*'
                set count (math $count + 1)
        end
    end
    echo $count
end

complete -c vantrel-track -s w -l width -x -a '1 2 3 4 8' -d 'value width in bytes'
complete -c vantrel-track -l signed -d "values are two's-complement signed"
complete -c vantrel-track -l float -d 'values are IEEE 754 floats'
complete -c vantrel-track -l big-endian -d 'most significant byte first'
complete -c vantrel-track -l align -x -a '1 2 4 8' -d 'only offsets that are multiples of A'
complete -c vantrel-track -l within -r -F -d 'only the offsets an earlier report lists'
complete -c vantrel-track -s o -l output -r -F -d 'the report file'
complete -c vantrel-track -s j -l threads -x -d 'threads that read and scan'
complete -c vantrel-track -s h -l help -d 'show the help, and exit'
complete -c vantrel-track -l version -d "show the program's version, and exit"
# The first file's test is a number or any; the others' also compare with
# the value before.
complete -c vantrel-track -n 'test (__vantrel_track_operands) -eq 1' -f -a any -d 'anything'
complete -c vantrel-track -n 'set -l n (__vantrel_track_operands); test $n -gt 1 -a (math $n % 2) -eq 1' \
    -f -a 'any same changed up down up: down:'
