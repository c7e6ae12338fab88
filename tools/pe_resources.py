#!/usr/bin/env python3
"""Reads what a Windows program says about itself: its PE header's time stamp, its version
resource and its application manifest, with Python's standard library only.

  pe_resources.py show FILE     prints the header fields, the version strings and the manifest
  pe_resources.py check FILE    checks the product's self-description (exit status 1 and one
                                line per fault otherwise): the version of globals/version.h in the fixed and the
                                string part, the names Explorer's Properties show, a manifest
                                that asks for no elevation and names the Windows versions it
                                supports, and nothing that would change the windows' look
                                (common controls 6, DPI awareness)
"""
import struct
import sys
import xml.etree.ElementTree as ET

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
VS_FFI_SIGNATURE = 0xFEEF04BD

# The supportedOS identifiers, Vista to 10/11 (11 has none of its own).
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}": "Vista",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "10/11",
}


def defined_version():
    """The program's version as globals/version.h defines it (its one definition)."""
    import os
    import re
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "globals", "version.h")
    with open(path, encoding="utf-8") as f:
        return re.search(r'#define PLINTH_VERSION_TEXT "([0-9.]+)"', f.read()).group(1)


VERSION = defined_version()
PRODUCT_STRINGS = {
    "ProductName": "PlinthwoodX5",
    "FileVersion": VERSION,
    "ProductVersion": VERSION,
    "OriginalFilename": "PlinthwoodX5.exe",
    "InternalName": "PlinthwoodX5",
}


class PEError(Exception):
    pass


class PE:
    """The parts of a PE image that these checks need: header fields and the resource tree."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise PEError("no MZ header")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise PEError("no PE signature")
        (self.machine, sections, self.timestamp, _, _, optional_size,
         _) = struct.unpack_from("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        if magic not in (0x10B, 0x20B):
            raise PEError(f"unknown optional header magic {magic:#x}")
        self.pe32_plus = magic == 0x20B
        self.checksum = struct.unpack_from("<I", data, optional + 64)[0]
        directories = optional + (112 if self.pe32_plus else 96)
        self.resource_rva, self.resource_size = struct.unpack_from("<II", data, directories + 2 * 8)
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            name, vsize, rva, raw_size, raw_offset = struct.unpack_from("<8sIIII", data,
                                                                        table + 40 * i)
            self.sections.append((name.rstrip(b"\0").decode("ascii", "replace"), rva,
                                  max(vsize, raw_size), raw_offset, raw_size))

    def offset(self, rva):
        for _, start, size, raw_offset, raw_size in self.sections:
            if start <= rva < start + size:
                if rva - start >= raw_size:
                    raise PEError(f"RVA {rva:#x} lies beyond the section's file data")
                return raw_offset + rva - start
        raise PEError(f"RVA {rva:#x} is in no section")

    def resources(self):
        """[(type, name, language, bytes)] with ids as integers and names as texts."""
        if not self.resource_rva:
            return []
        base = self.offset(self.resource_rva)
        found = []

        def entries(directory):
            named, ids = struct.unpack_from("<HH", self.data, base + directory + 12)
            for i in range(named + ids):
                key, target = struct.unpack_from("<II", self.data, base + directory + 16 + 8 * i)
                if key & 0x80000000:
                    at = base + (key & 0x7FFFFFFF)
                    length = struct.unpack_from("<H", self.data, at)[0]
                    key = self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
                yield key, target

        for kind, t in entries(0):
            for name, n in entries(t & 0x7FFFFFFF):
                for language, leaf in entries(n & 0x7FFFFFFF):
                    if leaf & 0x80000000:
                        raise PEError("resource tree deeper than three levels")
                    rva, size = struct.unpack_from("<II", self.data, base + leaf)
                    at = self.offset(rva)
                    found.append((kind, name, language, self.data[at:at + size]))
        return found


def version_blocks(data, at=0):
    """One VS_VERSIONINFO-style block and its children: (key, value, [children], next)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    if length < 6 or at + length > len(data):
        raise PEError("version block length out of range")
    end = at + length
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    pos = (key_end + 2 + 3) & ~3
    if kind == 1:  # text: the length counts UTF-16 units, with the closing zero
        value = data[pos:pos + 2 * value_length].decode("utf-16-le").rstrip("\0")
        pos += 2 * value_length
    else:
        value = data[pos:pos + value_length]
        pos += value_length
    pos = (pos + 3) & ~3
    children = []
    while pos < end:
        child = version_blocks(data, pos)
        children.append(child)
        pos = (pos + child[3] + 3) & ~3
    return key, value, children, length


def read_version(blob):
    """{'fixed': {...}, 'strings': {table: {key: value}}, 'translations': [(lang, cp)]}."""
    key, value, children, _ = version_blocks(blob)
    if key != "VS_VERSION_INFO":
        raise PEError(f"version resource starts with {key!r}")
    info = {"fixed": None, "strings": {}, "translations": []}
    if len(value) >= 52:
        fields = struct.unpack_from("<13I", value)
        if fields[0] != VS_FFI_SIGNATURE:
            raise PEError("VS_FIXEDFILEINFO has a wrong signature")

        def dotted(high, low):
            return f"{high >> 16}.{high & 0xFFFF}.{low >> 16}.{low & 0xFFFF}"

        info["fixed"] = {"file": dotted(fields[2], fields[3]),
                         "product": dotted(fields[4], fields[5]),
                         "flags": fields[7] & fields[6], "os": fields[8], "type": fields[9]}
    for child_key, _, grandchildren, _ in children:
        if child_key == "StringFileInfo":
            for table, _, strings, _ in grandchildren:
                info["strings"][table.upper()] = {k: v for k, v, _, _ in strings}
        elif child_key == "VarFileInfo":
            for var_key, var_value, _, _ in grandchildren:
                if var_key == "Translation":
                    info["translations"] += [struct.unpack_from("<HH", var_value, i)
                                             for i in range(0, len(var_value) - 3, 4)]
    return info


def local(tag):
    return tag.rsplit("}", 1)[-1]


def check_manifest(text):
    """Faults of the product's manifest, as texts."""
    faults = []
    try:
        root = ET.fromstring(text)
    except ET.ParseError as e:
        return [f"manifest is not well-formed XML: {e}"]
    if local(root.tag) != "assembly":
        faults.append(f"manifest root is <{local(root.tag)}>, not <assembly>")
    levels = [e for e in root.iter() if local(e.tag) == "requestedExecutionLevel"]
    if len(levels) != 1:
        faults.append(f"{len(levels)} requestedExecutionLevel elements, want one")
    else:
        if levels[0].get("level") != "asInvoker":
            faults.append(f"execution level {levels[0].get('level')!r}, want 'asInvoker'")
        if levels[0].get("uiAccess", "false") != "false":
            faults.append("uiAccess must be false")
    ids = [e.get("Id", "").lower() for e in root.iter() if local(e.tag) == "supportedOS"]
    for guid, name in SUPPORTED_OS.items():
        if guid not in ids:
            faults.append(f"supportedOS of Windows {name} ({guid}) missing")
    for guid in ids:
        if guid not in SUPPORTED_OS:
            faults.append(f"unknown supportedOS {guid}")
    # Version 6 of the common controls and DPI awareness would change the windows' look.
    for e in root.iter():
        if local(e.tag) == "assemblyIdentity" and e.get("name") == "Microsoft.Windows.Common-Controls":
            faults.append("manifest asks for common controls 6")
        if local(e.tag) in ("dpiAware", "dpiAwareness"):
            faults.append(f"manifest declares <{local(e.tag)}>")
    return faults


def check_version(info):
    """Faults of the product's version resource (as read_version gives it), as texts."""
    faults = []
    fixed = info["fixed"]
    if not fixed:
        faults.append("version resource has no VS_FIXEDFILEINFO")
    else:
        for part in ("file", "product"):
            want = ".".join((VERSION.split(".") + ["0"] * 4)[:4])
            if fixed[part] != want:
                faults.append(f"fixed {part} version {fixed[part]}, want {want}")
        if fixed["flags"]:
            faults.append(f"file flags {fixed['flags']:#x} (debug, pre-release, ...)")
        if fixed["os"] != 0x40004 or fixed["type"] != 1:
            faults.append("file OS/type is not VOS_NT_WINDOWS32 / VFT_APP")
    if len(info["strings"]) != 1:
        faults.append(f"{len(info['strings'])} string tables, want one")
    for table, strings in info["strings"].items():
        for key, want in PRODUCT_STRINGS.items():
            if strings.get(key) != want:
                faults.append(f"{key} is {strings.get(key)!r}, want {want!r}")
        if not strings.get("FileDescription"):
            faults.append("no FileDescription")
        # Explorer shows the table that a translation names, and none otherwise.
        if (int(table[:4], 16), int(table[4:], 16)) not in info["translations"]:
            faults.append(f"string table {table} is not named in VarFileInfo "
                          f"Translation {info['translations']}")
    return faults


def check_product(pe):
    """Faults of the product's self-description, as texts (empty when it is right)."""
    faults = []
    by_type = {}
    for kind, name, language, blob in pe.resources():
        by_type.setdefault(kind, []).append((name, language, blob))
    if not by_type.get(RT_GROUP_ICON):
        faults.append("no icon")
    versions = by_type.get(RT_VERSION, [])
    if len(versions) != 1:
        faults.append(f"{len(versions)} version resources, want one")
    else:
        try:
            faults += check_version(read_version(versions[0][2]))
        except (PEError, struct.error, UnicodeDecodeError, ValueError) as e:
            faults.append(f"version resource unreadable: {e}")
    manifests = by_type.get(RT_MANIFEST, [])
    if len(manifests) != 1 or manifests[0][0] != 1:
        faults.append(f"manifests {[m[0] for m in manifests]}, want one with id 1")
    for _, _, blob in manifests[:1]:
        faults += check_manifest(blob)
    return faults


def show(pe):
    print(f"machine {pe.machine:#x}  PE32{'+' if pe.pe32_plus else ''}  "
          f"time stamp {pe.timestamp:#010x}  checksum {pe.checksum:#x}")
    for kind, name, language, blob in pe.resources():
        print(f"resource type {kind} name {name} language {language:#x}: {len(blob)} bytes")
        if kind == RT_VERSION:
            info = read_version(blob)
            print(f"  fixed: {info['fixed']}")
            for table, strings in info["strings"].items():
                for key, value in strings.items():
                    print(f"  {table} {key} = {value}")
            print(f"  translations: {info['translations']}")
        elif kind == RT_MANIFEST:
            print(blob.decode("utf-8", "replace"))


def main(argv):
    if len(argv) != 2 or argv[0] not in ("show", "check"):
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], "rb") as f:
        try:
            pe = PE(f.read())
            if argv[0] == "show":
                show(pe)
                return 0
            faults = check_product(pe)
        except (PEError, struct.error) as e:
            faults = [f"unreadable: {e}"]
    for fault in faults:
        print(f"{argv[1]}: {fault}")
    if not faults:
        print(f"{argv[1]}: version {VERSION} resource and asInvoker manifest (Vista to 10/11) present")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
