#!/usr/bin/env python3
"""Tables of faults that the product's self-description check must catch, with version
resources compiled by the real resource compiler and variants of the real manifest.
  WINDRES=<windres> pe_resources_test.py"""
import os
import struct
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import pe_resources  # noqa: E402

WINDRES = os.environ.get("WINDRES", "x86_64-w64-mingw32-windres")

with open(os.path.join(ROOT, "app", "PlinthwoodX5.manifest"), encoding="utf-8") as f:
    MANIFEST = f.read()

GOOD_STRINGS = {"ProductName": "PlinthwoodX5", "FileDescription": "PlinthwoodX5 Quernhall 修改器",
                "FileVersion": "1.2", "ProductVersion": "1.2", "InternalName": "PlinthwoodX5",
                "OriginalFilename": "PlinthwoodX5.exe"}


def version_rc(version="1, 2, 0, 0", flags="0", table="080404B0", translation="0x0804, 1200",
               strings=None, drop=()):
    strings = dict(GOOD_STRINGS, **(strings or {}))
    values = "\n".join(f'      VALUE "{k}", "{v}"' for k, v in strings.items() if k not in drop)
    return f"""#pragma code_page(65001)
#include <windows.h>
VS_VERSION_INFO VERSIONINFO
FILEVERSION {version}
PRODUCTVERSION {version}
FILEFLAGSMASK VS_FFI_FILEFLAGSMASK
FILEFLAGS {flags}
FILEOS VOS_NT_WINDOWS32
FILETYPE VFT_APP
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "{table}"
    BEGIN
{values}
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", {translation}
  END
END
"""


def res_entries(data):
    """(type, name, bytes) of each resource in a .res file."""
    entries, pos = [], 0
    while pos + 8 <= len(data):
        size, header = struct.unpack_from("<II", data, pos)
        fields, at = [], pos + 8
        for _ in range(2):  # type, name: 0xFFFF and an id, or a zero-terminated UTF-16 text
            if struct.unpack_from("<H", data, at)[0] == 0xFFFF:
                fields.append(struct.unpack_from("<H", data, at + 2)[0])
                at += 4
            else:
                end = data.index(b"\0\0", at)
                end += (end - at) % 2
                fields.append(data[at:end].decode("utf-16-le"))
                at = end + 2
        body = pos + header
        entries.append((fields[0], fields[1], data[body:body + size]))
        pos = (body + size + 3) & ~3
    return entries


def compile_version(rc_text):
    with tempfile.TemporaryDirectory() as tmp:
        rc, res = os.path.join(tmp, "v.rc"), os.path.join(tmp, "v.res")
        with open(rc, "w", encoding="utf-8") as f:
            f.write(rc_text)
        subprocess.run([WINDRES, "-O", "res", rc, res], check=True)
        with open(res, "rb") as f:
            blobs = [b for t, _, b in res_entries(f.read()) if t == pe_resources.RT_VERSION]
    assert len(blobs) == 1, blobs
    return blobs[0]


class VersionResource(unittest.TestCase):
    # (case, rc arguments, a text that one of the faults must contain; None: no fault)
    CASES = [
        ("the product's own", {}, None),
        ("an older version", {"version": "1, 1, 0, 0"}, "fixed file version 1.1.0.0"),
        ("a debug build", {"flags": "VS_FF_DEBUG"}, "file flags"),
        ("translation names another table: Explorer shows no strings",
         {"translation": "0x0409, 1200"}, "not named in VarFileInfo"),
        ("table in another code page than named", {"table": "08040000"}, "not named"),
        ("no original file name", {"drop": ("OriginalFilename",)}, "OriginalFilename"),
        ("no description", {"drop": ("FileDescription",)}, "no FileDescription"),
        ("version text not 1.2", {"strings": {"FileVersion": "1.2.0.0"}}, "FileVersion"),
        ("renamed product", {"strings": {"ProductName": "Plinthwood"}}, "ProductName"),
    ]

    def test_cases(self):
        for case, args, want in self.CASES:
            with self.subTest(case):
                info = pe_resources.read_version(compile_version(version_rc(**args)))
                faults = pe_resources.check_version(info)
                if want is None:
                    self.assertEqual(faults, [])
                    self.assertEqual(info["strings"]["080404B0"], GOOD_STRINGS)
                else:
                    self.assertTrue(any(want in f for f in faults), faults)


class Manifest(unittest.TestCase):
    WIN10 = '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>'
    COMCTL6 = ('<dependency><dependentAssembly><assemblyIdentity type="win32" '
               'name="Microsoft.Windows.Common-Controls" version="6.0.0.0" '
               'processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*"/>'
               '</dependentAssembly></dependency></assembly>')
    DPI = ('<application xmlns="urn:schemas-microsoft-com:asm.v3"><windowsSettings>'
           '<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true</dpiAware>'
           '</windowsSettings></application></assembly>')
    # (case, (old, new) replaced in the real manifest, a text that a fault must contain)
    CASES = [
        ("the product's own", None, None),
        ("asks for elevation", ('level="asInvoker"', 'level="requireAdministrator"'),
         "execution level"),
        ("UI access", ('uiAccess="false"', 'uiAccess="true"'), "uiAccess"),
        ("no Windows 10/11", (WIN10, ""), "Windows 10/11"),
        ("common controls 6 would change the look", ("</assembly>", COMCTL6), "common controls 6"),
        ("DPI awareness would change the layout", ("</assembly>", DPI), "dpiAware"),
        ("cut short", ("</assembly>", ""), "not well-formed"),
        ("no execution level", ('<requestedExecutionLevel level="asInvoker" uiAccess="false"/>', ""),
         "0 requestedExecutionLevel"),
    ]

    def test_cases(self):
        for case, change, want in self.CASES:
            with self.subTest(case):
                text = MANIFEST
                if change:
                    self.assertIn(change[0], text)
                    text = text.replace(change[0], change[1])
                faults = pe_resources.check_manifest(text.encode("utf-8"))
                if want is None:
                    self.assertEqual(faults, [])
                else:
                    self.assertTrue(any(want in f for f in faults), faults)


if __name__ == "__main__":
    unittest.main()
