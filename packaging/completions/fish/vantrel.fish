# fish completion for vantrel: the dialog takes no argument but these.
# Installed as /usr/share/fish/vendor_completions.d/vantrel.fish.
complete -c vantrel -f
complete -c vantrel -s h -l help -d 'show the help, and exit'
complete -c vantrel -l version -d "show the program's version, and exit"
