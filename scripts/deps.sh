#!/usr/bin/env bash
# Installs the Debian packages the build, tests and tools need, when missing.
# Sourced by run.sh and test.sh; runs apt-get only for what is absent.
set -euo pipefail

TL_PACKAGES=(
  cmake ninja-build g++ ccache python3 pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
)
# Components add their packages to scripts/deps.d/*.txt, one name a line.
_tl_here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
for list in "$_tl_here"/deps.d/*.txt; do
  [ -e "$list" ] || continue
  while read -r pkg _; do
    [[ -z "$pkg" || "$pkg" == \#* ]] && continue
    TL_PACKAGES+=("$pkg")
  done < "$list"
done

missing=()
for pkg in "${TL_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
