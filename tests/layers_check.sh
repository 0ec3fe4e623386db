#!/usr/bin/env bash
# Checks that every #include in src/ follows the layers, lowest first:
#   port  media  core  adapters/*  rx tx  station  ui  app cli
# A folder may include only folders listed before it (an adapter only port/,
# media/ and its own folder; rx and tx never each other), and the engine
# (port, core, rx, tx, station, ui) no toolkit, sound library or POSIX header.
set -euo pipefail
src=${1:-"$(cd "$(dirname "$0")/.." && pwd)/src"}

allowed() {
  case $1 in
  port) echo "port" ;;
  media) echo "port media" ;;
  core) echo "port media core" ;;
  adapters/*) echo "port media $1" ;;
  rx) echo "port media core rx" ;;
  tx) echo "port media core tx" ;;
  station) echo "port media core rx tx station" ;;
  ui) echo "port media core rx tx station ui" ;;
  cli) echo "port media core rx tx station ui cli adapters/headless adapters/pulse adapters/portaudio adapters/posix" ;;
  app) echo "port media core rx tx station ui app adapters/headless adapters/qt adapters/portaudio adapters/pulse adapters/posix adapters/settings adapters/hamlib" ;;
  *) echo "" ;;
  esac
}
engine_folders=" port core rx tx station ui "
foreign='^#include <(Q|portaudio|alsa|jack|sndfile|samplerate|hamlib|pulse|unistd\.h|fcntl\.h|termios\.h|poll\.h|sys/|pthread)'

status=0
while IFS= read -r file; do
  rel=${file#"$src"/}
  folder=${rel%%/*}
  [[ $folder == adapters ]] && folder=adapters/$(cut -d/ -f2 <<<"$rel")
  ok=$(allowed "$folder")
  if [[ -z $ok ]]; then
    echo "$rel: folder $folder is not a layer" >&2
    status=1
    continue
  fi
  while IFS= read -r target; do
    tfolder=${target%%/*}
    [[ $tfolder == adapters ]] && tfolder=adapters/$(cut -d/ -f2 <<<"$target")
    if [[ " $ok " != *" $tfolder "* ]]; then
      echo "$rel includes $target: $folder may use only: $ok" >&2
      status=1
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
  if [[ $engine_folders == *" $folder "* ]] && grep -En "$foreign" "$file" >/dev/null; then
    grep -En "$foreign" "$file" | sed "s|^|$rel:|" >&2
    echo "$rel: engine code reaches the world only through port/" >&2
    status=1
  fi
done < <(find "$src" -name '*.h' -o -name '*.cpp' | sort)
[[ $status -eq 0 ]] && echo "every include follows the layers"
exit $status
