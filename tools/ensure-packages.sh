#!/usr/bin/env bash
# Installs whichever of the named Debian packages are missing, and says so.
# Does nothing, silently, when all of them are present.
set -euo pipefail

# On a machine that is not Debian, or whose packages are managed otherwise.
if [[ -n "${SKM_NO_DEPS:-}" ]]; then
    exit 0
fi
if ! command -v dpkg-query >/dev/null; then
    echo "note: not a Debian system, so no packages are installed; set SKM_NO_DEPS=1 to silence this" >&2
    exit 0
fi

missing=()
for pkg in "$@"; do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing missing Debian packages: ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
    sudo=()
elif command -v sudo >/dev/null; then
    sudo=(sudo)
else
    echo "error: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
