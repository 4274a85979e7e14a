#!/usr/bin/python3
"""Rewrites a linked 32-bit DLL's tables into forms that GNU ld never writes
but other linkers do, for the validator's tests of how it reads them.

Usage: pe_tables.py delay-load-directory DLL
         points the image's delay-load directory at its section .didat, where
         the module wrote its delay-load table (GNU ld leaves the directory empty)
       pe_tables.py strip-import-names DLL
         drops the name table of every library the import table names, as old
         linkers wrote them: the system binds the imports by the names in
         their address slots, which are gone once it has
"""
import struct
import sys

DELAY_IMPORT = 13
IMPORT = 1


class Image:
    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            sys.exit("not a PE image")
        sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        self.optional = pe + 24
        if struct.unpack_from("<H", data, self.optional)[0] != 0x10B:
            sys.exit("not a 32-bit image")
        table = self.optional + optional_size
        self.sections = []
        for i in range(sections):
            name, size, address, raw_size, raw = struct.unpack_from("<8sIIII", data, table + 40 * i)
            self.sections.append((name.rstrip(b"\0").decode(), size, address, raw))

    def directory(self, index):
        return self.optional + 96 + 8 * index

    def offset(self, rva):
        """Where the byte at `rva` lies in the file."""
        for _, size, address, raw in self.sections:
            if address <= rva < address + size:
                return raw + rva - address
        sys.exit(f"no section holds RVA {rva:#x}")


def delay_load_directory(image):
    for name, size, address, _ in image.sections:
        if name == ".didat":
            struct.pack_into("<II", image.data, image.directory(DELAY_IMPORT), address, size)
            return
    sys.exit("the image has no section .didat")


def strip_import_names(image):
    table = struct.unpack_from("<I", image.data, image.directory(IMPORT))[0]
    at = image.offset(table)
    while struct.unpack_from("<I", image.data, at + 12)[0] != 0:  # the library's name
        struct.pack_into("<I", image.data, at, 0)  # OriginalFirstThunk
        at += 20


if __name__ == "__main__":
    operation, path = sys.argv[1:3]
    with open(path, "rb") as file:
        image = Image(bytearray(file.read()))
    {"delay-load-directory": delay_load_directory, "strip-import-names": strip_import_names}[operation](image)
    with open(path, "wb") as file:
        file.write(image.data)
