#!/usr/bin/env bash
# Installs Debian's gnuplot-nox when gnuplot is missing, for the scripts that
# draw the documentation's figures (the program itself never needs it).
set -euo pipefail
command -v gnuplot >/dev/null && exit 0
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends gnuplot-nox
