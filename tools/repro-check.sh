#!/usr/bin/env bash
# Checks that the product is reproducible: copies the sources (the files git knows, as they
# are now) into another folder, builds PlinthwoodX5.exe there as the README's commands do,
# and compares it byte for byte with the given build. Also checks that neither program holds
# a link time stamp, a build folder, the user's home folder or today's date.
#   tools/repro-check.sh <win32 tree>/app/PlinthwoodX5.exe
set -euo pipefail
# English month names, as __DATE__ writes them, whatever the locale.
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
first=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
[ -f "$first" ] || { echo "repro-check: no $first" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/plinth-repro.XXXXXX")
# A folder of another depth and name than the first clone's.
clone=$work/another/checkout/of/PlinthwoodX5-copy
mkdir -p "$clone"

if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  git -C "$root" ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do
      if [ -e "$root/$f" ]; then printf '%s\0' "$f"; fi
    done |
    tar -C "$root" --null -T - -cf - | tar -C "$clone" -xf -
else
  tar -C "$root" --exclude=./build --exclude='./build-*' -cf - . | tar -C "$clone" -xf -
fi

# The clone's own commands, with their default build folder ($clone/build).
if ! (unset PLINTH_BUILD && PLINTH_TARGET=PlinthwoodX5 bash "$clone/tools/build.sh" win32); then
  echo "repro-check: the second build failed (kept in $work)" >&2
  exit 1
fi
second=$clone/build/win32/app/PlinthwoodX5.exe

fail=0
if ! cmp -s "$first" "$second"; then
  echo "repro-check: $first and $second differ in $(cmp -l "$first" "$second" | wc -l) bytes" \
       "(sizes $(stat -c %s "$first") and $(stat -c %s "$second")); first differences" \
       "(offset, octal bytes):"
  cmp -l "$first" "$second" | head -8
  fail=1
fi

user=$(id -un 2>/dev/null || true)
needles=("$root" "$clone" "$(dirname "$(dirname "$(dirname "$first")")")" "$work"
         "$(date +'%b %e %Y')" "$(date -u +'%b %e %Y')")
[ -n "${HOME:-}" ] && [ "$HOME" != / ] && needles+=("$HOME")
[ -n "$user" ] && needles+=("/$user/" "\\$user\\")
for exe in "$first" "$second"; do
  stamp=$(python3 "$root/tools/pe_resources.py" show "$exe" | sed -n 's/.*time stamp \(0x[0-9a-f]*\).*/\1/p')
  if [ "$stamp" != 0x00000000 ]; then
    echo "repro-check: $exe has the link time stamp $stamp"
    fail=1
  fi
  for n in "${needles[@]}"; do
    if grep -qaF -- "$n" "$exe"; then
      echo "repro-check: $exe contains \"$n\""
      fail=1
    fi
  done
done

if [ $fail -ne 0 ]; then
  echo "repro-check: the second clone and its build are kept in $work" >&2
  exit 1
fi
rm -rf "$work"
echo "repro-check: identical from two folders, sha256 $(sha256sum "$first" | cut -d' ' -f1)," \
     "no time stamp, build folder, home folder or date inside"
