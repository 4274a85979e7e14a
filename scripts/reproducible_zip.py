#!/usr/bin/env python3
"""Writes a zip archive whose bytes follow from the files' names and contents
and one time alone: the entries go in the order given, named by the files' base
names, each with that time and the permissions of a plain readable file,
deflated at level 9, with no extra fields.

Usage: reproducible_zip.py ARCHIVE SECONDS_SINCE_1970 FILE...
"""
import os
import sys
import time
import zipfile


def main(archive, seconds, files):
    date_time = time.gmtime(int(seconds))[:6]
    with zipfile.ZipFile(archive, "w") as out:
        for path in files:
            entry = zipfile.ZipInfo(os.path.basename(path), date_time=date_time)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.create_system = 3  # Unix, whatever the machine
            entry.external_attr = 0o100644 << 16  # a regular file, rw-r--r--
            with open(path, "rb") as f:
                out.writestr(entry, f.read(), compresslevel=9)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3:])
