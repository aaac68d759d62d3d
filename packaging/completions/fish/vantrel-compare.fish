# fish completion for vantrel-compare: its options, the widths, the zero
# file's number, and files for FILE1, FILE2 and REPORT. Installed as
# /usr/share/fish/vendor_completions.d/vantrel-compare.fish.
complete -c vantrel-compare -s w -l width -x -a '1 2 3 4' -d 'value width in bytes'
complete -c vantrel-compare -s d -l difference -d 'the values differ'
complete -c vantrel-compare -s z -l zero -x -d 'the zero file holds VALUE, the other not'
complete -c vantrel-compare -l zero-file -x -a '1 2' -d 'which file holds the zero value'
complete -c vantrel-compare -s e -l exact -x -d 'File 1 holds VALUE1, File 2 VALUE2'
complete -c vantrel-compare -s j -l threads -x -d 'threads that read and scan'
complete -c vantrel-compare -s h -l help -d 'show the help, and exit'
complete -c vantrel-compare -l version -d "show the program's version, and exit"
