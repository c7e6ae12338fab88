#!/usr/bin/env python3
"""Release tool for the update host.

  release.py keygen OUT_DIR
      Makes an ECDSA P-256 key pair: OUT_DIR/release.key.pem (private: keep it off the repo
      and off the update host) and OUT_DIR/release.pub.hex (X then Y, 128 hex digits: the
      value of the CMake setting PLINTH_UPDATE_PUBLIC_KEY).

  release.py publish --program FILE --version V --site URL --file-name NAME --key KEY.pem
                     [--download-address URL] [--out DIR]
      Signs FILE and writes the three documents of the update host, in GBK, into DIR:
        版本.txt       the link page (served as /%E7%89%88%E6%9C%AC.txt at the host's root)
        version.txt    the version text: latest version, update address, file name, and the
                       signature of the release record (product, version, file name, the
                       file's length and SHA-256; see release_record)
        download.html  the download page, linking to the program file
      URL is the address under which version.txt and download.html will be served (ending in
      "/"); the program file is linked at --download-address, by default URL + NAME.
      Prints the program's SHA-256, to be published with the release: the program builds
      byte for byte the same from the same commit and settings, so users can compare.

Needs only Python's standard library and the openssl command.
"""
import argparse
import hashlib
import os
import re
import subprocess
import sys
import tempfile

LINK_PAGE = "版本.txt"
VERSION_TEXT = "version.txt"
DOWNLOAD_PAGE = "download.html"


def openssl(*args, data=None):
    return subprocess.run(["openssl", *args], input=data, capture_output=True, check=True).stdout


def public_key_hex(key_path):
    """X then Y of the key's public point, from its SubjectPublicKeyInfo (ends with 04 X Y)."""
    der = openssl("ec", "-in", key_path, "-pubout", "-outform", "DER")
    point = der[-65:]
    if point[0] != 4:
        raise SystemExit(f"{key_path}: not an uncompressed P-256 point")
    return point[1:].hex().upper()


def der_integer(data, pos):
    if data[pos] != 0x02:
        raise ValueError("DER INTEGER expected")
    length = data[pos + 1]
    value = data[pos + 2:pos + 2 + length]
    return int.from_bytes(value, "big"), pos + 2 + length


PRODUCT = "PlinthwoodX5"


def release_record(version, file_name, program):
    """The bytes the signature covers: one line per field, each ending in LF, in GBK.

    No value may hold CR or LF (check_field), so the lines cannot be read two ways; the
    program builds the same bytes from the fields it fetched and the file it downloaded."""
    with open(program, "rb") as f:
        data = f.read()
    lines = ["PlinthwoodX5 release 1", f"product={PRODUCT}", f"version={version}",
             f"file={file_name}", f"length={len(data)}",
             f"sha256={hashlib.sha256(data).hexdigest()}"]
    return "".join(line + "\n" for line in lines).encode("gbk")


def signature_hex(record, key_path):
    """The ECDSA P-256 signature of the record's SHA-256, as r then s, 32 bytes each, in hex."""
    der = openssl("dgst", "-sha256", "-sign", key_path, data=record)
    if der[0] != 0x30 or der[1] & 0x80:
        raise ValueError("unexpected DER signature")
    r, pos = der_integer(der, 2)
    s, _ = der_integer(der, pos)
    return (r.to_bytes(32, "big") + s.to_bytes(32, "big")).hex().upper()


def check_signature(record, key_path, sig_der):
    with tempfile.TemporaryDirectory() as tmp:
        pub = os.path.join(tmp, "pub.pem")
        sig = os.path.join(tmp, "sig.der")
        with open(pub, "wb") as f:
            f.write(openssl("ec", "-in", key_path, "-pubout"))
        with open(sig, "wb") as f:
            f.write(sig_der)
        openssl("dgst", "-sha256", "-verify", pub, "-signature", sig, data=record)


def der_from_hex(sig_hex):
    def integer(b):
        b = b.lstrip(b"\0") or b"\0"
        if b[0] & 0x80:
            b = b"\0" + b
        return bytes([2, len(b)]) + b
    raw = bytes.fromhex(sig_hex)
    body = integer(raw[:32]) + integer(raw[32:])
    return bytes([0x30, len(body)]) + body


def documents(version, site, file_name, download_address, signature):
    """The three documents as texts (to be written in GBK)."""
    link_page = (
        "<html><head><title>PlinthwoodX5</title></head><body>\r\n"
        f"<p>PlinthwoodX5 {version}</p>\r\n"
        f"<p> <a href=\"{site}{VERSION_TEXT}\">点此下载</a></p>\r\n"
        "</body></html>\r\n")
    version_text = (
        f"最新版本={version}最新版本END\r\n"
        f"更新地址={site}{DOWNLOAD_PAGE}更新地址END\r\n"
        f"下一版本名字={file_name}下一版本名字结束\r\n"
        f"下一版本签名={signature}下一版本签名结束\r\n")
    download_page = (
        "<html><head><title>PlinthwoodX5</title></head><body>\r\n"
        f"<p>PlinthwoodX5 {version}: <a href=\"{download_address}\">点此下载</a></p>\r\n"
        "</body></html>\r\n")
    return {LINK_PAGE: link_page, VERSION_TEXT: version_text, DOWNLOAD_PAGE: download_page}


def check_field(name, value):
    for marker in ("\r", "\n", "最新版本", "更新地址", "下一版本", '"', "点此下载"):
        if marker in value:
            raise SystemExit(f"{name} must not contain {marker!r}")
    value.encode("gbk")


def publish(args):
    site = args.site if args.site.endswith("/") else args.site + "/"
    download_address = args.download_address or site + args.file_name
    for name, value in (("version", args.version), ("site", site), ("file name", args.file_name),
                        ("download address", download_address)):
        check_field(name, value)
    if not download_address.lower().startswith(("http://", "https://")):
        raise SystemExit("the download address must begin with http:// or https://")
    if any(c in args.file_name for c in '\\/:*?"<>|') or args.file_name in (".", ".."):
        raise SystemExit("the file name must be a plain file name")
    if args.file_name.lower().endswith((".plinth-new", ".plinth-new.tmp", ".plinth-old")):
        raise SystemExit("the file name ends like the update's own staged or set-aside files")
    # The program installs only a version it can order after its own.
    if not re.fullmatch(r"V[0-9]{1,9}(\.[0-9]{1,9})*", args.version):
        raise SystemExit("the version must be V and numbers joined by dots, like V1.3 or V1.10")
    record = release_record(args.version, args.file_name, args.program)
    signature = signature_hex(record, args.key)
    check_signature(record, args.key, der_from_hex(signature))
    os.makedirs(args.out, exist_ok=True)
    for name, text in documents(args.version, site, args.file_name, download_address,
                                signature).items():
        with open(os.path.join(args.out, name), "wb") as f:
            f.write(text.encode("gbk"))
    with open(args.program, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    print(f"signed the release record of {args.program} with the key {public_key_hex(args.key)}")
    print(f"wrote {LINK_PAGE}, {VERSION_TEXT}, {DOWNLOAD_PAGE} into {args.out}")
    # Published beside the signature: anyone who builds the release's commit gets this digest.
    print("SHA-256 of the program (sha256sum -c format):")
    print(f"{digest}  {args.file_name}")


def keygen(args):
    os.makedirs(args.out_dir, exist_ok=True)
    key = os.path.join(args.out_dir, "release.key.pem")
    if os.path.exists(key):
        raise SystemExit(f"{key} exists; not overwriting a key")
    old = os.umask(0o077)
    try:
        openssl("ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", key)
    finally:
        os.umask(old)
    pub = public_key_hex(key)
    with open(os.path.join(args.out_dir, "release.pub.hex"), "w") as f:
        f.write(pub + "\n")
    print(f"private key: {key}\npublic key (PLINTH_UPDATE_PUBLIC_KEY): {pub}")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    k = sub.add_parser("keygen", help="make a key pair")
    k.add_argument("out_dir")
    p = sub.add_parser("publish", help="sign a program and write the update documents")
    p.add_argument("--program", required=True)
    p.add_argument("--version", required=True)
    p.add_argument("--site", required=True)
    p.add_argument("--file-name", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--download-address")
    p.add_argument("--out", default=".")
    args = parser.parse_args(argv)
    (keygen if args.command == "keygen" else publish)(args)


if __name__ == "__main__":
    main(sys.argv[1:])
