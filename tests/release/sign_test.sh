#!/usr/bin/env bash
# The release's Authenticode signature (tools/release.py sign), with a throwaway CA,
# publisher certificate and time-stamp authority made here:
#  1. the 32-bit product, signed and time-stamped: osslsigncode verify accepts it against the
#     throwaway CA, and refuses it against another CA and with one byte of its code changed;
#     removing the signature gives the unsigned product byte for byte (what a user compares
#     with a rebuild); the tool prints both digests; the same with the key on a PKCS#11 token
#     (SoftHSM);
#  2. the trainer's 64-bit test build and the marker program as the next release, both signed:
#     the signed trainer starts and updates itself to the signed marker, published with
#     release.py publish over the signed file (release_sign_tests against update_host.py).
# sign_test.sh <work dir> <32-bit product> <64-bit trainer test build> <marker>
#              <the test tree's CMakeCache.txt> <update signing key> <release_sign_tests.exe>
set -euo pipefail
work=$1 product=$2 trainer=$3 marker=$4 cache=$5 update_key=$6 tests=$7
# The loopback update host's port, built into the trainer's test build.
port=$(sed -n 's/^PLINTH_TEST_UPDATE_PORT:STRING=//p' "$cache")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
release=$root/tools/release.py
export LC_ALL=C
rm -rf "$work"
mkdir -p "$work"
cd "$work"

fail() {
  echo "sign_test: $*" >&2
  exit 1
}

# A CA, a publisher certificate for code signing (in a PKCS#12 file with a password) and a
# time-stamping certificate, all throwaway; and another CA that signed none of them.
ca() {  # ca <name> <subject>
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 2 \
    -subj "/CN=$2" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}
leaf() {  # leaf <name> <subject> <extended key usage> <serial number, hex>
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$2" 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=%s\n' \
    "$3" >"$1.ext"
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -set_serial "0x$4" -out "$1.pem" \
    -days 2 -extfile "$1.ext" 2>/dev/null
}
ca ca "PlinthwoodX5 Test CA"
ca other "Another Test CA"
# Serial numbers of our own choosing: osslsigncode names the time-stamp's signer by its
# subject in some versions (2.9) and only by issuer and serial in others (Debian 12's 2.5).
publisher_serial=5E11E40001 tsa_serial=75A0000001
leaf publisher "PlinthwoodX5 Test Publisher" codeSigning $publisher_serial
leaf tsa "PlinthwoodX5 Test Time-Stamp Authority" critical,timeStamping $tsa_serial
printf 'throwaway pass\n' >password.txt
openssl pkcs12 -export -out publisher.p12 -inkey publisher.key -in publisher.pem \
  -certfile ca.pem -passout file:password.txt

python3 "$here/tsa_server.py" --dir "$work" &
tsa=$!
trap 'kill $tsa 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s tsa.port ] && break; sleep 0.1; done
[ -s tsa.port ] || fail "the time-stamp authority did not start"

# 1. The 32-bit product.
cp "$product" PlinthwoodX5.exe
python3 "$release" sign --program PlinthwoodX5.exe --out signed/PlinthwoodX5.exe \
  --pkcs12 publisher.p12 --password-file password.txt \
  --timestamp "http://127.0.0.1:$(cat tsa.port)/" --ca-file ca.pem >sign.txt 2>&1 ||
  { cat sign.txt; fail "release.py sign failed"; }
cat sign.txt
unsigned=$(sha256sum PlinthwoodX5.exe | cut -d' ' -f1)
signed=$(sha256sum signed/PlinthwoodX5.exe | cut -d' ' -f1)
grep -qx "$unsigned  PlinthwoodX5.exe" sign.txt || fail "the unsigned digest is not printed"
grep -qx "$signed  PlinthwoodX5.exe" sign.txt || fail "the signed digest is not printed"
[ "$unsigned" != "$signed" ] || fail "the signed program is the unsigned one"

osslsigncode verify -CAfile ca.pem -TSA-CAfile ca.pem -in signed/PlinthwoodX5.exe >verify.txt 2>&1 ||
  { cat verify.txt; fail "osslsigncode verify refused the signed program"; }
grep -q "Signer #0:" verify.txt && grep -q "Subject: /CN=PlinthwoodX5 Test Publisher" verify.txt ||
  { cat verify.txt; fail "the signer is not the publisher"; }
grep -q "Timestamp Server Signature verification: ok" verify.txt &&
  grep -Eq "Serial ?: $tsa_serial[[:space:]]*$" verify.txt ||
  { cat verify.txt; fail "no verified time-stamp"; }
if osslsigncode verify -CAfile other.pem -TSA-CAfile other.pem -in signed/PlinthwoodX5.exe \
    >/dev/null 2>&1; then
  fail "verify accepted the signature against a CA that did not sign the publisher"
fi
# One byte of the code section changed after signing.
cp signed/PlinthwoodX5.exe tampered.exe
printf '\x90' | dd of=tampered.exe bs=1 seek=2048 conv=notrunc status=none
if osslsigncode verify -CAfile ca.pem -TSA-CAfile ca.pem -in tampered.exe >/dev/null 2>&1; then
  fail "verify accepted a program changed after signing"
fi
# What a user does to compare a signed download with a rebuild.
osslsigncode remove-signature -in signed/PlinthwoodX5.exe -out stripped.exe >/dev/null
cmp stripped.exe "$product" || fail "removing the signature does not give the product back"
echo "32-bit product: signed, time-stamped, verified; without its signature $unsigned"

# The same key kept on a PKCS#11 token (SoftHSM, a token in software), signed through the
# token's module by the key's URI, the PIN read from a file.
mkdir -p token/store
printf 'directories.tokendir = %s/token/store\nobjectstore.backend = file\nlog.level = ERROR\n' \
  "$work" >token/softhsm2.conf
export SOFTHSM2_CONF=$work/token/softhsm2.conf
softhsm2-util --init-token --free --label plinth --pin 4711 --so-pin 08150815 >/dev/null
openssl pkcs8 -topk8 -nocrypt -in publisher.key -out token/publisher.pk8
softhsm2-util --import token/publisher.pk8 --token plinth --label publisher --id 01 --pin 4711 \
  >/dev/null
printf '4711\n' >token/pin.txt
cat publisher.pem ca.pem >token/chain.pem
token_sign() {  # token_sign <pin file> <out>
  python3 "$release" sign --program PlinthwoodX5.exe --out "$2" \
    --pkcs11-module /usr/lib/softhsm/libsofthsm2.so \
    --key 'pkcs11:token=plinth;object=publisher;type=private' --certs token/chain.pem \
    --password-file "$1" --ca-file ca.pem
}
token_sign token/pin.txt token/PlinthwoodX5.exe >token/sign.txt 2>&1 ||
  { cat token/sign.txt; fail "signing with the key on the token failed"; }
osslsigncode verify -CAfile ca.pem -in token/PlinthwoodX5.exe >token/verify.txt 2>&1 &&
  grep -q "Subject: /CN=PlinthwoodX5 Test Publisher" token/verify.txt ||
  { cat token/verify.txt; fail "osslsigncode verify refused the program signed on the token"; }
grep -qx "$unsigned  PlinthwoodX5.exe" token/sign.txt || fail "the token's run printed another digest"
if token_sign password.txt token/wrong.exe >/dev/null 2>&1 || [ -e token/wrong.exe ]; then
  fail "sign went on with a wrong PIN"
fi
echo "32-bit product: signed with the key on a PKCS#11 token, verified"

# A publisher's mistakes are refused before anything is written.
if python3 "$release" sign --program PlinthwoodX5.exe --out wrong.exe --pkcs12 publisher.p12 \
    --password-file other.key >/dev/null 2>&1 || [ -e wrong.exe ]; then
  fail "sign went on with a wrong password"
fi

# 2. The signed trainer runs and updates itself to a signed release.
python3 "$release" sign --program "$trainer" --out run/PlinthwoodX5-test.exe \
  --pkcs12 publisher.p12 --password-file password.txt --ca-file ca.pem >/dev/null
# Stripped as the product is: a signature follows a program whose length is a multiple of 8.
x86_64-w64-mingw32-strip -o marker.exe "$marker"
python3 "$release" sign --program marker.exe --out release/New.exe \
  --pkcs12 publisher.p12 --password-file password.txt --ca-file ca.pem >/dev/null
export PLINTH_SIGNED_TRAINER=$work/run/PlinthwoodX5-test.exe
export PLINTH_SIGNED_RELEASE=$work/release/New.exe PLINTH_TEST_PORT=$port
python3 "$root/tests/update/update_host.py" --port "$port" --work "$work/update-host" \
  --marker "$work/release/New.exe" --key "$update_key" -- \
  "$root/cmake/wine-run.sh" wine64 "$tests" --gtest_brief=1
