# fish completion for vantrel-hunter: the window takes no argument but these.
# Installed as /usr/share/fish/vendor_completions.d/vantrel-hunter.fish.
complete -c vantrel-hunter -f
complete -c vantrel-hunter -s h -l help -d 'show the help, and exit'
complete -c vantrel-hunter -l version -d "show the program's version, and exit"
