#!/usr/bin/env bash
# Checks that a program is a 32-bit GUI executable that imports only DLLs that every
# Windows has (no MinGW runtime DLLs).
set -euo pipefail
# objdump's words in English whatever the locale (the tests run under zh_CN).
export LC_ALL=C
exe=$1
dump=$(i686-w64-mingw32-objdump -p "$exe")
grep -q 'file format pei-i386' <<<"$dump" || { echo "$exe: not PE32 i386"; exit 1; }
grep -qE '^Subsystem\s+0+2\b' <<<"$dump" || { echo "$exe: not a GUI program"; exit 1; }
allowed='^(kernel32|user32|gdi32|comctl32|comdlg32|advapi32|shell32|shlwapi|ole32|oleaut32|wininet|bcrypt|msvcrt|ws2_32|version|imm32|uxtheme)\.dll$'
bad=0
while read -r dll; do
  if ! grep -qiE "$allowed" <<<"$dll"; then echo "$exe imports $dll"; bad=1; fi
done < <(sed -n 's/^\s*DLL Name: //p' <<<"$dump")
[ $bad -eq 0 ] && echo "$exe: PE32 i386 GUI, system DLLs only: $(sed -n 's/^\s*DLL Name: //p' <<<"$dump" | tr '\n' ' ')"
exit $bad
