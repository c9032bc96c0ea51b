# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Writes the committed seed corpora of the fuzz targets (run once; the files are in the repo)."""
import os
import struct
import sys

ROOT = os.path.join(os.path.dirname(__file__), "..")


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def debug_record(level, fmt, *words):
    fmt = fmt.encode()
    return struct.pack("<IH", level, len(fmt)) + fmt + b"".join(struct.pack("<Q", w) for w in words)


records = os.path.join(ROOT, "Library", "DebugMessages", "Fuzz", "corpus", "FuzzDebugRecord")
write(records, "entry_message", debug_record(0x40, "%a: Register EndOfPei Notify for Nonce restoration\n", 0x1000))
write(records, "callback_message", debug_record(0x80000000, "[TN] (PEI) Generating SW SMI for Nonce restoration\n"))
write(records, "empty", debug_record(0x80000000, ""))
write(records, "format_103", debug_record(2, "x" * 103))
write(records, "format_104", debug_record(2, "x" * 104))
write(records, "d24", debug_record(2, "%d" * 24, *range(24)))
write(records, "d25", debug_record(2, "%d" * 25, *range(25)))
write(records, "ld12", debug_record(2, "%ld" * 12, *range(12)))
write(records, "mixed", debug_record(4, "%-08.3x %*d %lx %p %lp %c %r %g %t %s %S %% %5", *range(1, 12)))
write(records, "lone_percent", debug_record(8, "%d %", 7))
# Levels that debug mode 10 (0x804041CE) hides, or shows without the error bit.
write(records, "hidden_level", debug_record(0x00000001, "%d", 1))
write(records, "hidden_levels", debug_record(0x7FBFBE31, "%d", 1))
write(records, "shown_without_error", debug_record(0x00400000, "%d", 1))
write(records, "every_level", debug_record(0xFFFFFFFF, "%d", 1))

status = os.path.join(ROOT, "Library", "StatusCodeReport", "Fuzz", "corpus", "FuzzStatusCode")
for size in (0, 101, 204, 492, 493, 65535):
    for flags in (0, 1, 2):
        write(status, f"size_{size}_flags_{flags}", struct.pack("<HIBB", size, 3, size % 6, flags) + bytes(range(64)))
for kind in (1, 2, 4, 0x100, 0x80000003):
    write(status, f"type_{kind:x}", struct.pack("<HIBB", 16, kind, 1, 0) + b"data")

copies = os.path.join(ROOT, "Library", "StatusCodeReport", "Fuzz", "corpus", "FuzzCopyMemory")
for length, src, dst in ((8, 0, 1), (8, 1, 0), (0, 3, 9), (255, 0, 0), (37, 5, 22), (64, 40, 3)):
    write(copies, f"copy_{length}_{src}_{dst}", struct.pack("<HBB", length, src, dst) + bytes(range(7, 107)))

renders = os.path.join(ROOT, "Platform", "StatusCodeListener", "Fuzz", "corpus", "FuzzDebugRecordRenderer")


def record(fmt, args=b""):
    return struct.pack("<I", 0x40) + args.ljust(96, b"\0") + fmt.encode() + b"\0"


write(renders, "entry_message", record("%a: Register EndOfPei Notify for Nonce restoration\n", struct.pack("<Q", 0x1000)))
write(renders, "numbers", record("%d %u %x %X %5d %-5d %05d %+d % d %.3d %*d %lx %Lu %c%%", struct.pack("<IIIIIIIIIIIIQQI", *range(1, 16))))
write(renders, "pointers", record("%p %lp %r %g %t %s %S %a", struct.pack("<QQQQQQQQ", *range(8))))
write(renders, "short", b"\x40\0\0\0")
write(renders, "unterminated", record("abc")[:-1])
write(renders, "star_width", record("%*d", struct.pack("<iI", 0x7FFFFFFF, 1)))

# The PEI dispatcher: volumes the packaging library builds (the dispatcher's own host fixtures).
sys.path.insert(0, os.path.join(ROOT, "Platform", "PeiDispatcher"))
from make_fixtures import fixtures  # noqa: E402

volumes = os.path.join(ROOT, "Platform", "PeiDispatcher", "Fuzz", "corpus", "FuzzPeiDispatcher")
built = fixtures()
for name in ("peim.fv", "peim_te.fv", "order.fv", "named.fv", "no_depex.fv", "bad_depex.fv", "deleted_copy.fv",
             "duplicate.fv", "update_cut_short.fv", "two_marked.fv", "polarity_0.fv", "pad_24.fv",
             "in_place_no_sections.fv", "in_place_alignment_0.fv", "in_place_writable.fv",
             "in_place_overlap_rva_order.fv", "in_place_empty_section.fv", "in_place_te_no_sections.fv",
             "in_place_te_overlap.fv"):
    write(volumes, name.replace(".fv", ""), bytes(built[name]))
