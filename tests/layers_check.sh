#!/usr/bin/env bash
# Checks that every #include in src/ follows the layers, lowest first:
#   port  media  core  adapters/*  rx tx  station  ui  app cli
# A folder may include only folders listed before it (an adapter only port/,
# media/ and its own folder; rx and tx never each other, nor app and cli:
# the live programs cli starts are declared with their options in
# station/live_programs.h and defined by app; cli, of the adapters, only the
# headless ones), and the engine
# (port, core, rx, tx, station, ui) no toolkit, sound library or POSIX header.
# Inside rx the sub-folders are layers too, lowest first:
#   dsp  display  classic  clean  acquire  matched  diversity  read  soft  repeat  chain
set -euo pipefail
src=${1:-"$(cd "$(dirname "$0")/.." && pwd)/src"}

rx_order="dsp display classic clean acquire matched diversity read soft repeat chain"
# The rx sub-folders an rx sub-folder may use: those before it and its own.
rx_allowed() {
  local out="port media core" sub
  for sub in $rx_order; do
    out+=" rx/$sub"
    [[ $sub == "$1" ]] && { echo "$out"; return; }
  done
  echo ""
}

allowed() {
  case $1 in
  port) echo "port" ;;
  media) echo "port media" ;;
  core) echo "port media core" ;;
  adapters/*) echo "port media $1" ;;
  rx/*) rx_allowed "${1#rx/}" ;;
  tx) echo "port media core tx" ;;
  station) echo "port media core rx/* tx station" ;;
  ui) echo "port media core rx/* tx station ui" ;;
  cli) echo "port media core rx/* tx station ui cli adapters/headless" ;;
  app) echo "port media core rx/* tx station ui app adapters/headless adapters/qt adapters/portaudio adapters/pulse adapters/posix adapters/settings adapters/hamlib adapters/mqtt" ;;
  *) echo "" ;;
  esac
}
engine_folders=" port core rx tx station ui "
foreign='^#include <(Q|portaudio|alsa|jack|sndfile|samplerate|hamlib|pulse|unistd\.h|fcntl\.h|termios\.h|poll\.h|sys/|pthread)'

status=0
while IFS= read -r file; do
  rel=${file#"$src"/}
  folder=${rel%%/*}
  [[ $folder == adapters || $folder == rx ]] && folder=$folder/$(cut -d/ -f2 <<<"$rel")
  ok=$(allowed "$folder")
  if [[ -z $ok ]]; then
    echo "$rel: folder $folder is not a layer" >&2
    status=1
    continue
  fi
  while IFS= read -r target; do
    tfolder=${target%%/*}
    [[ $tfolder == adapters || $tfolder == rx ]] && tfolder=$tfolder/$(cut -d/ -f2 <<<"$target")
    # A folder listing rx/* may use every rx sub-folder.
    if [[ $tfolder == rx/* && " $ok " == *" rx/* "* ]]; then continue; fi
    if [[ " $ok " != *" $tfolder "* ]]; then
      echo "$rel includes $target: $folder may use only: $ok" >&2
      status=1
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
  if [[ $engine_folders == *" ${folder%%/*} "* ]] && grep -En "$foreign" "$file" >/dev/null; then
    grep -En "$foreign" "$file" | sed "s|^|$rel:|" >&2
    echo "$rel: engine code reaches the world only through port/" >&2
    status=1
  fi
done < <(find "$src" -name '*.h' -o -name '*.cpp' | sort)
[[ $status -eq 0 ]] && echo "every include follows the layers"
exit $status
