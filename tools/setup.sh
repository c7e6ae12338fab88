#!/usr/bin/env bash
# Installs what building and testing need on a Debian 12 machine (as root), down to a
# minimal one (debootstrap --variant=minbase): make for CMake's generator, googletest's
# sources, git for the reproducible-build check. Quiet and fast when everything is there.
set -euo pipefail

need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }
for p in wine wine32:i386 wine64 g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix \
         g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix qemu-user-static \
         xvfb xauth xdotool x11-utils imagemagick openbox fonts-wqy-microhei locales \
         cmake make g++ clang libclang-rt-14-dev googletest python3 openssl osslsigncode curl \
         softhsm2 libengine-pkcs11-openssl nginx-light git e2fsprogs; do
  have "$p" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "setup: installing ${need[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
# The posix thread model: std::thread and winpthread, linked statically.
for t in i686-w64-mingw32-g++ i686-w64-mingw32-gcc x86_64-w64-mingw32-g++ x86_64-w64-mingw32-gcc; do
  if [ "$(readlink -f "/usr/bin/$t")" != "$(readlink -f "/usr/bin/$t-posix")" ]; then
    update-alternatives --set "$t" "/usr/bin/$t-posix" >/dev/null
  fi
done
if ! locale -a 2>/dev/null | grep -qi '^zh_CN.utf8$'; then
  sed -i 's/^# *zh_CN.UTF-8 UTF-8/zh_CN.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' >>/etc/locale.gen
  locale-gen >/dev/null
fi
# Some virtual machines run a kernel without 32-bit user code; there the 32-bit Wine
# loader runs through qemu's user-mode emulator (slow: only the 32-bit smoke suites use it).
if ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
  [ -e /proc/sys/fs/binfmt_misc/register ] ||
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  [ -e /proc/sys/fs/binfmt_misc/qemu-i386 ] ||
    echo ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:OCF' \
      >/proc/sys/fs/binfmt_misc/register
fi
