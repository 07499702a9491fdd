#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Builds the program's Windows resource script into a small Windows executable
with mingw-w64 and checks what the executable carries: the icon group, its six
images, the version record and nothing else.

Exits 77 (ctest skip) when the mingw-w64 tools are not installed.
"""

import argparse
import pathlib
import shutil
import struct
import subprocess
import sys
import zlib

import pefile

SKIP = 77
WINDRES = "x86_64-w64-mingw32-windres"
CXX = "x86_64-w64-mingw32-g++-posix"

LANG_EN_US = 0x0409
CODE_PAGE_1252 = 1252
ICON_GROUP_NAME = "IDI_ICON1"
# (resource id, pixels, bytes in the resource): header, 32-bit colour, 1-bit mask
ICON_IMAGES = ((1, 16, 1128), (2, 32, 4264), (3, 48, 9640),
               (4, 64, 16936), (5, 128, 67624), (6, 256, 270376))
BITMAPINFOHEADER_SIZE = 40
BI_RGB = 0
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
FIXED_FILE_INFO_SIGNATURE = 0xFEEF04BD
# Mean difference per channel, out of 255, between an icon image and the
# picker picture scaled down by area averaging. Rendering small sizes directly
# gives about 6 at 16 px; swapped channels give 20, a flipped picture over 30.
MAX_MEAN_DIFFERENCE = 10.0
STRING_TABLE_KEY = "040904E4"


def expected_strings(version):
    major, minor = version.split(".")[:2]
    return [
        ("CompanyName", "https://huesnap.example.org"),
        ("FileDescription", "A simple Huesnap Application"),
        ("FileVersion", "1.0.0.0"),
        ("InternalName", "Huesnap"),
        ("LegalCopyright", "Copyright (C) 2026 The Huesnap developers"),
        ("LegalTrademarks1", "All Rights Reserved"),
        ("LegalTrademarks2", "All Rights Reserved"),
        ("OriginalFilename", "Huesnap.exe"),
        ("ProductName", "Huesnap"),
        ("ProductVersion", "%s.%s" % (major, minor)),
    ]


failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def build(rc, main_source, work_dir):
    work_dir.mkdir(parents=True, exist_ok=True)
    res = work_dir / "resources.o"
    exe = work_dir / "winres.exe"
    subprocess.run([WINDRES, "--input-format=rc", "--output-format=coff",
                    "-i", str(rc), "-o", str(res)], check=True)
    subprocess.run([CXX, "-static", "-o", str(exe), str(main_source), str(res)], check=True)
    return exe


def decode_png(path):
    """Rows of RGBA tuples from an 8-bit RGBA, non-interlaced PNG."""
    data = path.read_bytes()
    pos, idat = len(PNG_SIGNATURE), b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert (depth, colour, interlace) == (8, 6, 0), path
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride, bpp = width * 4, 4
    prev, rows = bytearray(stride), []
    for y in range(height):
        start = y * (stride + 1)
        filt, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if filt == 1:
                line[i] = (line[i] + a) & 0xFF
            elif filt == 2:
                line[i] = (line[i] + b) & 0xFF
            elif filt == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif filt == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append([tuple(line[x:x + 4]) for x in range(0, stride, 4)])
        prev = line
    return rows


def premultiplied(pixel):
    r, g, b, a = pixel
    return (r * a / 255.0, g * a / 255.0, b * a / 255.0, float(a))


def area_weights(source, size):
    """For each target index, the (source index, weight) pairs that an area
    average over a source of that many pixels gives."""
    scale = source / size
    weights = []
    for i in range(size):
        lo, hi = i * scale, (i + 1) * scale
        weights.append([(j, (min(hi, j + 1) - max(lo, j)) / scale)
                        for j in range(int(lo), min(source, int(hi) + 1))
                        if min(hi, j + 1) > max(lo, j)])
    return weights


def scaled_down(rows, size):
    """Area-averaged, premultiplied copy of a square picture."""
    weights = area_weights(len(rows), size)
    columns = [[tuple(sum(premultiplied(row[j])[k] * w for j, w in weights[x]) for k in range(4))
                for x in range(size)] for row in rows]
    return [[tuple(sum(columns[j][x][k] * w for j, w in weights[y]) for k in range(4))
             for x in range(size)] for y in range(size)]


def icon_pixels(data, size):
    """Top-down RGBA rows and the mask bits of a classic 32-bit icon image."""
    xor_stride = size * 4
    mask_stride = ((size + 31) // 32) * 4
    xor = data[BITMAPINFOHEADER_SIZE:BITMAPINFOHEADER_SIZE + size * xor_stride]
    mask = data[BITMAPINFOHEADER_SIZE + size * xor_stride:]
    rows, mask_rows = [], []
    for y in reversed(range(size)):
        line = xor[y * xor_stride:(y + 1) * xor_stride]
        rows.append([(line[x + 2], line[x + 1], line[x], line[x + 3]) for x in range(0, xor_stride, 4)])
        bits = mask[y * mask_stride:(y + 1) * mask_stride]
        mask_rows.append([bool(bits[x // 8] & (0x80 >> (x % 8))) for x in range(size)])
    return rows, mask_rows


def resource_type(pe, type_id):
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id == type_id:
            return entry
    return None


def single_language_data(pe, name_entry, what):
    languages = name_entry.directory.entries
    if not check(len(languages) == 1, "%s: %d languages, expected one" % (what, len(languages))):
        return None
    language = languages[0]
    lang_id = language.data.lang | (language.data.sublang << 10)
    check(lang_id == LANG_EN_US, "%s: language 0x%04x, expected 0x0409" % (what, lang_id))
    rva, size = language.data.struct.OffsetToData, language.data.struct.Size
    return pe.get_data(rva, size)


def check_resource_types(pe):
    types = sorted(entry.id for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries)
    expected = sorted([pefile.RESOURCE_TYPE["RT_ICON"], pefile.RESOURCE_TYPE["RT_GROUP_ICON"],
                       pefile.RESOURCE_TYPE["RT_VERSION"]])
    check(types == expected, "resource types %s, expected only icons, icon group and version (%s)"
          % (types, expected))


def check_icons(pe, picker_png):
    group_type = resource_type(pe, pefile.RESOURCE_TYPE["RT_GROUP_ICON"])
    icon_type = resource_type(pe, pefile.RESOURCE_TYPE["RT_ICON"])
    if not check(group_type and icon_type, "icon group or icon images missing"):
        return
    groups = group_type.directory.entries
    names = [str(entry.name) if entry.name else entry.id for entry in groups]
    if not check(names == [ICON_GROUP_NAME], "icon groups %s, expected [%s]" % (names, ICON_GROUP_NAME)):
        return
    group = single_language_data(pe, groups[0], "icon group")
    if group is None:
        return
    reserved, kind, count = struct.unpack("<HHH", group[:6])
    check((reserved, kind, count) == (0, 1, len(ICON_IMAGES)),
          "icon group header %s" % ((reserved, kind, count),))

    images = {entry.id: entry for entry in icon_type.directory.entries}
    check(sorted(images) == [image_id for image_id, _, _ in ICON_IMAGES],
          "icon image ids %s" % sorted(images))

    picker = decode_png(picker_png)
    for index, (image_id, side, byte_count) in enumerate(ICON_IMAGES):
        what = "icon %d (%d px)" % (image_id, side)
        entry = group[6 + 14 * index:6 + 14 * (index + 1)]
        if not check(len(entry) == 14, what + ": group entry missing"):
            return
        width, height, colours, _, planes, bits, size, entry_id = struct.unpack("<BBBBHHIH", entry)
        written = side if side < 256 else 0
        check((width, height, colours, planes, bits, size, entry_id)
              == (written, written, 0, 1, 32, byte_count, image_id),
              what + ": group entry %s" % ((width, height, colours, planes, bits, size, entry_id),))

        if not check(image_id in images, what + ": image missing"):
            continue
        data = single_language_data(pe, images[image_id], what)
        if data is None:
            continue
        check(not data.startswith(PNG_SIGNATURE), what + ": stored as PNG, expected a bitmap")
        check(len(data) == byte_count, what + ": %d bytes, expected %d" % (len(data), byte_count))
        header = struct.unpack("<IiiHHI", data[:20])
        if not check(header == (BITMAPINFOHEADER_SIZE, side, 2 * side, 1, 32, BI_RGB),
                     what + ": bitmap header %s" % (header,)):
            continue

        rows, mask = icon_pixels(data, side)
        alphas = {pixel[3] for row in rows for pixel in row}
        check(0 in alphas and 255 in alphas, what + ": alpha channel unused")
        check(all(mask[y][x] == (rows[y][x][3] == 0) for y in range(side) for x in range(side)),
              what + ": AND mask does not match the transparent pixels")
        reference = scaled_down(picker, side)
        total = sum(abs(a - b) for y in range(side) for x in range(side)
                    for a, b in zip(premultiplied(rows[y][x]), reference[y][x]))
        mean = total / (side * side * 4)
        check(mean <= MAX_MEAN_DIFFERENCE,
              what + ": differs from the picker picture by %.1f per channel" % mean)


def version_nodes(data, pos=0):
    """Parses one VS_VERSIONINFO-style node: (key, value bytes, value type, children)."""
    length, value_length, value_type = struct.unpack("<HHH", data[pos:pos + 6])
    end = pos + length
    key_end = pos + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[pos + 6:key_end].decode("utf-16-le")
    cursor = (key_end + 2 + 3) & ~3
    value_bytes = value_length * 2 if value_type == 1 else value_length
    value = data[cursor:cursor + value_bytes]
    cursor = (cursor + value_bytes + 3) & ~3
    children = []
    while cursor < end:
        child, child_end = version_nodes(data, cursor)
        children.append(child)
        cursor = (child_end + 3) & ~3
    return (key, value, value_type, children), end


def check_version(pe, version):
    version_type = resource_type(pe, pefile.RESOURCE_TYPE["RT_VERSION"])
    if not check(version_type, "version record missing"):
        return
    ids = [entry.id for entry in version_type.directory.entries]
    if not check(ids == [1], "version record ids %s, expected [1]" % ids):
        return
    data = single_language_data(pe, version_type.directory.entries[0], "version record")
    if data is None:
        return
    (key, fixed, _, children), _ = version_nodes(data)
    check(key == "VS_VERSION_INFO", "version record key %r" % key)
    fields = struct.unpack("<13I", fixed)
    major, minor, patch = (int(part) for part in version.split(".")[:3])
    expected_fixed = (FIXED_FILE_INFO_SIGNATURE, 0x00010000,
                      (major << 16) | minor, patch << 16,  # file version
                      (major << 16) | minor, patch << 16,  # product version
                      0, 0, 0, 0, 0, 0, 0)  # flags mask, flags, OS, type, subtype, date
    check(fields == expected_fixed, "fixed version part %s, expected %s"
          % ([hex(f) for f in fields], [hex(f) for f in expected_fixed]))

    blocks = [child[0] for child in children]
    if not check(blocks == ["StringFileInfo", "VarFileInfo"], "version blocks %s" % blocks):
        return
    tables = children[0][3]
    table_keys = [table[0] for table in tables]
    if check(table_keys == [STRING_TABLE_KEY], "string tables %s" % table_keys):
        strings = []
        for name, value, value_type, _ in tables[0][3]:
            check(value_type == 1, "string %s is not text" % name)
            strings.append((name, value.decode("utf-16-le").rstrip("\0")))
        wanted = expected_strings(version)
        check(strings == wanted, "strings\n  %s\nexpected\n  %s" % (strings, wanted))

    variables = children[1][3]
    check([var[0] for var in variables] == ["Translation"],
          "version variables %s" % [var[0] for var in variables])
    if variables:
        translation = variables[0][1]
        check(translation == struct.pack("<HH", LANG_EN_US, CODE_PAGE_1252),
              "translation %s" % translation.hex())


def main():
    parser = argparse.ArgumentParser()
    # Either --exe, a built program to inspect, or --rc, --main and
    # --work-dir to build a small one from the resource script.
    parser.add_argument("--exe", type=pathlib.Path)
    parser.add_argument("--rc", type=pathlib.Path)
    parser.add_argument("--main", type=pathlib.Path)
    parser.add_argument("--picker", required=True, type=pathlib.Path)
    parser.add_argument("--version", required=True)
    parser.add_argument("--work-dir", type=pathlib.Path)
    args = parser.parse_args()

    if args.exe:
        executable = args.exe
    else:
        if not (args.rc and args.main and args.work_dir):
            parser.error("--rc, --main and --work-dir go together when --exe is not given")
        missing = [tool for tool in (WINDRES, CXX) if shutil.which(tool) is None]
        if missing:
            print("skipped: %s not installed" % ", ".join(missing))
            return SKIP
        executable = build(args.rc, args.main, args.work_dir)

    pe = pefile.PE(str(executable))
    if check(hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"), "no resources in the executable"):
        check_resource_types(pe)
        check_icons(pe, args.picker)
        check_version(pe, args.version)

    for failure in failures:
        print("FAIL:", failure)
    if failures:
        return 1
    print("Windows resources as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
