# zcap.zsh FPATH_DIR LINE: what zsh's completion offers at the end of LINE.
zmodload zsh/zpty
fdir=$1 line=$2
zpty z zsh -f -i
zpty -w z "PS1= PS2= PROMPT_EOL_MARK=; unsetopt zle_bracketed_paste 2>/dev/null; fpath=($fdir \$fpath); autoload -U compinit; compinit -u -D"
zpty -w z 'compadd() {
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return $?; fi
  local -a __hits; builtin compadd -A __hits "$@"; local __h
  for __h in $__hits; do print -r -- "$((6*7))HIT:$IPREFIX$__h"; done
  builtin compadd "$@"
}'
zpty -w z "zstyle ':completion:*' list-prompt ''; zstyle ':completion:*' menu no; bindkey '^I' complete-word"
zpty -w z 'finish() { print -r -- "$((6*7))DONE" }; zle -N finish; bindkey "^X" finish'
zpty -w z "cd ${(q)PWD}"
zpty -n -w z "$line"$'\t\x18'
out=
while zpty -r -t z chunk 2>/dev/null || sleep 0.05; do
  out+=$chunk
  [[ $out == *42DONE* ]] && break
done
zpty -d z
for l in ${(f)out//$'\r'/}; do
  [[ $l == *42HIT:* ]] && print -r -- ${${l##*42HIT:}%%$'\e'*}
done | sort -u
