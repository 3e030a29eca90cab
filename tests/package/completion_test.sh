#!/usr/bin/env bash
# The bash completion of varn-headless, driven as bash drives it on Tab.
# Usage: completion_test.sh COMPLETION_FILE FOLDER_OF_VARN_HEADLESS
# Not under set -u: bash-completion's helpers are not written for it.
source /usr/share/bash-completion/bash_completion
source "$1"
export PATH="$(cd "$2" && pwd):$PATH"
cd "$(mktemp -d)" || exit 1
trap 'rm -rf "$PWD"' EXIT
touch room.png song.wav notes.txt mine.varn.json clip.mp4
# Folders are offered for every file, to walk into; only folders for --frames.
mkdir frames

failed=0
# complete WORD... : completes the last word and prints the candidates, sorted.
complete_line() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _varn_headless varn-headless "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | sort -u | tr '\n' ' '
}
expect() {
  local want=$1
  shift
  local got
  got=$(complete_line "$@")
  if [ "$got" != "$want" ]; then
    echo "FAIL: completing '$*': got '$got', expected '$want'"
    failed=1
  fi
}

# Options come from the installed program's own --help.
expect "--scale --scene " varn-headless --sc
expect "--quiet " varn-headless --qu
expect "--version --video --view --visible-waves --volume " varn-headless --v
expect "acoustic " varn-headless --view a
expect "clear corridor " varn-headless --scene c
expect "room " varn-headless --scene=r
expect "frames room.png " varn-headless --ticks 30 --image ""
expect "frames song.wav " varn-headless --audio ""
expect "frames mine.varn.json " varn-headless --load ""
expect "clip.mp4 frames " varn-headless --video ""
expect "" varn-headless --ticks ""
expect "" varn-headless --scale ""
expect "frames " varn-headless --frames ""
exit $failed
