#!/usr/bin/env python3
"""Writes a release archive, a zip or a gzipped tar, whose bytes follow from
the files' names and contents and one time alone. Everything lies in one
folder named FOLDER, so that the archive unpacks into it: first each folder on
the way, then each file, in the order given, stored as FOLDER/PATH; every
entry has that time, no owner (user and group 0, no names) and the
permissions of a plain readable file or folder. Zip entries are deflated at
level 9 with no extra fields; the tar is in the ustar format, gzipped at level
9 with that time and no file name in the gzip header.

Usage: reproducible_archive.py ARCHIVE SECONDS_SINCE_1970 FOLDER PATH...
  ARCHIVE ends in .zip or .tar.gz; each PATH is a file below the current folder.
"""
import gzip
import io
import sys
import tarfile
import time
import zipfile

FILE_MODE, FOLDER_MODE = 0o644, 0o755


def entries(folder, paths):
    """(name in the archive, source file or None for a folder) in archive order:
    the folders on each path's way before it."""
    seen = set()
    for path in paths:
        parts = path.split("/")
        for depth in range(len(parts)):
            name = "/".join([folder] + parts[:depth])
            if name not in seen:
                seen.add(name)
                yield name, None
        yield f"{folder}/{path}", path


def write_zip(archive, seconds, folder, paths):
    date_time = time.gmtime(seconds)[:6]
    with zipfile.ZipFile(archive, "w") as out:
        for name, path in entries(folder, paths):
            entry = zipfile.ZipInfo(name if path else name + "/", date_time=date_time)
            entry.create_system = 3  # Unix, whatever the machine
            if path is None:
                entry.external_attr = (0o040000 | FOLDER_MODE) << 16 | 0x10  # a folder, for Unix and DOS
                out.writestr(entry, b"")
            else:
                entry.compress_type = zipfile.ZIP_DEFLATED
                entry.external_attr = (0o100000 | FILE_MODE) << 16  # a regular file
                with open(path, "rb") as f:
                    out.writestr(entry, f.read(), compresslevel=9)


def write_tar_gz(archive, seconds, folder, paths):
    with open(archive, "wb") as raw, \
            gzip.GzipFile(filename="", mode="wb", fileobj=raw, compresslevel=9, mtime=seconds) as compressed, \
            tarfile.open(fileobj=compressed, mode="w", format=tarfile.USTAR_FORMAT) as out:
        for name, path in entries(folder, paths):
            entry = tarfile.TarInfo(name)
            entry.mtime = seconds
            entry.uid = entry.gid = 0
            entry.uname = entry.gname = ""
            if path is None:
                entry.type = tarfile.DIRTYPE
                entry.mode = FOLDER_MODE
                out.addfile(entry)
            else:
                with open(path, "rb") as f:
                    data = f.read()
                entry.mode = FILE_MODE
                entry.size = len(data)
                out.addfile(entry, io.BytesIO(data))


def main(archive, seconds, folder, paths):
    if archive.endswith(".zip"):
        write_zip(archive, int(seconds), folder, paths)
    elif archive.endswith(".tar.gz"):
        write_tar_gz(archive, int(seconds), folder, paths)
    else:
        sys.exit(f"reproducible_archive.py: {archive} is neither .zip nor .tar.gz")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:])
