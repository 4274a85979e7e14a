#!/usr/bin/env python3
"""Fails unless each Windows file given is reproducible as far as one build can
tell: its PE header's time stamp is 0, and no path of the build machine (the
folders given after --paths) appears in it, in 8-bit or UTF-16 text.

Usage: check_reproducible_file.py FILE... --paths PATH...
"""
import struct
import sys


def time_stamp(data):
    """The COFF header's TimeDateStamp: 4 bytes after the PE signature's 4 and Machine's and
    NumberOfSections' 2 each."""
    (pe_offset,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe_offset:pe_offset + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    (stamp,) = struct.unpack_from("<I", data, pe_offset + 8)
    return stamp


def main(argv):
    split = argv.index("--paths")
    files, paths = argv[:split], argv[split + 1:]
    faults = []
    for name in files:
        with open(name, "rb") as f:
            data = f.read()
        stamp = time_stamp(data)
        if stamp != 0:
            faults.append(f"{name}: the PE header's time stamp is {stamp:#x}, not 0")
        for path in paths:
            for encoding in ("utf-8", "utf-16-le"):
                at = data.find(path.encode(encoding))
                if at >= 0:
                    faults.append(f"{name}: holds {path} ({encoding}) at offset {at:#x}")
    for fault in faults:
        print(fault)
    if not faults:
        print(f"{', '.join(files)}: time stamp 0, none of {', '.join(paths)}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
