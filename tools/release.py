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
        version.txt    the version text: latest version, update address, file name, the
                       file's length and SHA-256, and the signature of the release record
                       (product, version, file name, length and SHA-256; see
                       release_record)
        download.html  the download page, linking to the program file
      URL is the address under which version.txt and download.html will be served (ending in
      "/"); the program file is linked at --download-address, by default URL + NAME.
      The program's version resource must say the same version (V1.3 is 1.3.0.0); a file
      without one is published with a warning.
      Prints the program's SHA-256, to be published with the release: the program builds
      byte for byte the same from the same commit and settings, so users can compare.
      Give it the signed program (below) when the release is signed: the update signature
      then covers the file that users download.

  release.py sign --program FILE --out SIGNED
                  (--pkcs12 FILE.p12 | --pkcs11-module MODULE.so --key URI --certs CHAIN.pem
                   [--pkcs11-engine ENGINE.so])
                  [--password-file FILE] [--timestamp URL] [--ca-file CA.pem]
                  [--tsa-ca-file CA.pem] [--name TEXT] [--url URL]
      Signs FILE with the publisher's Authenticode certificate (osslsigncode, SHA-256) into
      SIGNED: with a PKCS#12 file, or with a key kept on a PKCS#11 token (the module of the
      token, the key's pkcs11: URI and the certificate chain as PEM). The password or PIN is
      read from --password-file, else from the environment variable PLINTH_SIGN_PASSWORD,
      else asked for on a terminal. --timestamp adds an RFC 3161 time-stamp from that server,
      so the signature stays valid after the certificate expires. --ca-file verifies the
      signature against that CA (osslsigncode verify; the time-stamp against --tsa-ca-file,
      by default the same file). Then removes the signature from a copy
      of SIGNED and checks that this gives FILE byte for byte, and prints both SHA-256
      digests: the unsigned one equals a rebuild's from the release's commit, the signed one
      is the download's.

Needs Python's standard library, the openssl command, and osslsigncode for sign.
"""
import argparse
import getpass
import hashlib
import os
import re
import shutil
import struct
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


def documents(version, site, file_name, download_address, signature, length, digest):
    """The three documents as texts (to be written in GBK). The version text carries the
    release record's values as fields of their own (length, SHA-256), so that the program
    verifies the signature before it asks the user or downloads anything."""
    link_page = (
        "<html><head><title>PlinthwoodX5</title></head><body>\r\n"
        f"<p>PlinthwoodX5 {version}</p>\r\n"
        f"<p> <a href=\"{site}{VERSION_TEXT}\">点此下载</a></p>\r\n"
        "</body></html>\r\n")
    version_text = (
        f"最新版本={version}最新版本END\r\n"
        f"更新地址={site}{DOWNLOAD_PAGE}更新地址END\r\n"
        f"下一版本名字={file_name}下一版本名字结束\r\n"
        f"下一版本长度={length}下一版本长度结束\r\n"
        f"下一版本摘要={digest}下一版本摘要结束\r\n"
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


def program_version(path):
    """The fixed file version of the program's version resource, as four numbers; None for a
    file without one (a test stand-in), or that is no Windows program."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import pe_resources
    with open(path, "rb") as f:
        data = f.read()
    try:
        pe = pe_resources.PE(data)
        blobs = [blob for kind, _, _, blob in pe.resources() if kind == pe_resources.RT_VERSION]
        if not blobs:
            return None
        fixed = pe_resources.read_version(blobs[0])["fixed"]
    except (pe_resources.PEError, struct.error, ValueError, UnicodeDecodeError, IndexError):
        return None
    return tuple(int(n) for n in fixed["file"].split(".")) if fixed else None


def check_program_version(path, version):
    """Refuses to publish a program as another version than its version resource says: an
    unbumped build published as V1.3 would still call itself V1.2 and be offered again at
    every start."""
    numbers = tuple(int(n) for n in version[1:].split("."))
    own = program_version(path)
    if own is None:
        print(f"warning: {path} has no version resource; published as {version} unchecked",
              file=sys.stderr)
        return
    wanted = numbers + (0,) * (4 - len(numbers))
    if len(numbers) > 4 or wanted != own:
        raise SystemExit(f"{path} is version {'.'.join(map(str, own))} by its version resource, "
                         f"not {version}: build the release with its version raised "
                         "(globals/version.h) or publish it as its own version")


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
    check_program_version(args.program, args.version)
    record = release_record(args.version, args.file_name, args.program)
    signature = signature_hex(record, args.key)
    check_signature(record, args.key, der_from_hex(signature))
    with open(args.program, "rb") as f:
        data = f.read()
    digest = hashlib.sha256(data).hexdigest()
    os.makedirs(args.out, exist_ok=True)
    for name, text in documents(args.version, site, args.file_name, download_address,
                                signature, len(data), digest).items():
        with open(os.path.join(args.out, name), "wb") as f:
            f.write(text.encode("gbk"))
    print(f"signed the release record of {args.program} with the key {public_key_hex(args.key)}")
    print(f"wrote {LINK_PAGE}, {VERSION_TEXT}, {DOWNLOAD_PAGE} into {args.out}")
    # Published beside the signature: anyone who builds the release's commit gets this digest.
    print("SHA-256 of the program (sha256sum -c format):")
    print(f"{digest}  {args.file_name}")


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def osslsigncode(*args):
    """Runs osslsigncode; its output on failure."""
    result = subprocess.run(["osslsigncode", *args], capture_output=True, text=True)
    if result.returncode != 0:
        raise SystemExit(f"osslsigncode {args[0]} failed:\n{result.stdout}{result.stderr}")
    return result.stdout


def sign_password_file(args, tmp):
    """The file osslsigncode reads the password or PIN from (never a command-line argument,
    which other users of the machine could read)."""
    if args.password_file:
        return args.password_file
    password = os.environ.get("PLINTH_SIGN_PASSWORD")
    if password is None and sys.stdin.isatty():
        password = getpass.getpass("password or PIN of the signing key: ")
    if password is None:
        return None
    path = os.path.join(tmp, "password")
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(fd, "w") as f:
        f.write(password)
    return path


def sign(args):
    if shutil.which("osslsigncode") is None:
        raise SystemExit("osslsigncode is not installed (tools/setup.sh installs it)")
    if bool(args.pkcs12) == bool(args.pkcs11_module):
        raise SystemExit("give either --pkcs12 or --pkcs11-module (with --key and --certs)")
    if args.pkcs11_module and not (args.key and args.certs):
        raise SystemExit("--pkcs11-module needs --key (the key's pkcs11: URI) and --certs")
    if os.path.abspath(args.program) == os.path.abspath(args.out):
        raise SystemExit("--out must differ from --program: the unsigned file is kept")
    unsigned_digest = sha256_of(args.program)
    with tempfile.TemporaryDirectory() as tmp:
        command = ["sign", "-h", "sha256", "-n", args.name]
        if args.url:
            command += ["-i", args.url]
        if args.pkcs12:
            command += ["-pkcs12", args.pkcs12]
        else:
            if args.pkcs11_engine:
                command += ["-pkcs11engine", args.pkcs11_engine]
            command += ["-pkcs11module", args.pkcs11_module, "-certs", args.certs,
                        "-key", args.key]
        password = sign_password_file(args, tmp)
        if password:
            command += ["-readpass", password]
        if args.timestamp:
            command += ["-ts", args.timestamp]
        # Written beside and moved into place, so that a failed run leaves no half file.
        staged = os.path.join(tmp, "signed.exe")
        osslsigncode(*command, "-in", args.program, "-out", staged)
        if args.ca_file:
            verify = ["verify", "-CAfile", args.ca_file]
            if args.timestamp:
                verify += ["-TSA-CAfile", args.tsa_ca_file or args.ca_file]
            osslsigncode(*verify, "-in", staged)
        # What a user does to compare with a rebuild must give the unsigned bytes back.
        stripped = os.path.join(tmp, "unsigned.exe")
        osslsigncode("remove-signature", "-in", staged, "-out", stripped)
        if sha256_of(stripped) != unsigned_digest:
            hint = ""
            if os.path.getsize(args.program) % 8:
                hint = (" (its length is not a multiple of 8, so the signature is preceded by"
                        " padding: sign the stripped program that the build makes)")
            raise SystemExit("removing the signature does not give the unsigned program back"
                             + hint)
        os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
        shutil.move(staged, args.out)
    print(f"signed {args.program} into {args.out}"
          + (f", time-stamped by {args.timestamp}" if args.timestamp else "")
          + (f", verified against {args.ca_file}" if args.ca_file else ""))
    # Both in sha256sum -c form. The unsigned digest is the one users compare a rebuild with.
    print("SHA-256 of the unsigned program (a rebuild of the release's commit gives it, and so"
          " does the signed program after osslsigncode remove-signature):")
    print(f"{unsigned_digest}  {os.path.basename(args.program)}")
    print("SHA-256 of the signed program (the download):")
    print(f"{sha256_of(args.out)}  {os.path.basename(args.out)}")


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
    g = sub.add_parser("sign", help="sign a program with an Authenticode certificate")
    g.add_argument("--program", required=True)
    g.add_argument("--out", required=True)
    g.add_argument("--pkcs12")
    g.add_argument("--pkcs11-module")
    g.add_argument("--pkcs11-engine")
    g.add_argument("--key")
    g.add_argument("--certs")
    g.add_argument("--password-file")
    g.add_argument("--timestamp")
    g.add_argument("--ca-file")
    g.add_argument("--tsa-ca-file")
    g.add_argument("--name", default="PlinthwoodX5")
    g.add_argument("--url")
    args = parser.parse_args(argv)
    {"keygen": keygen, "publish": publish, "sign": sign}[args.command](args)


if __name__ == "__main__":
    main(sys.argv[1:])
