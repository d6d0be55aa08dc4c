#!/usr/bin/env bash
# Installs the Debian (bookworm) packages of the benchmarks' peers: SEP for
# bench/sep_detect.py, Source Extractor and Siril (bench/siril_compare.py).
# Not needed to build or test.
# Idempotent: asks apt only for what is missing.
set -euo pipefail

packages=(python3-sep source-extractor siril python3-astropy python3-numpy)

"$(dirname "$0")/../tools/apt-install-missing.sh" "${packages[@]}"
