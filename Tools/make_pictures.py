#!/usr/bin/python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Draws the project's pictures from built files: the flash layout of a firmware image made of Debian's OVMF
with the module, the listener and the SMM driver in it, and the seconds each wake took in a soak.

  make_pictures.py [--firmware FD] [--soak LOG] [--out-dir DIR]

The defaults lie in the project's root, so it runs from any folder; a sample soak log is kept in docs/pictures.

The layout is read with the project's own readers (Platform/Ovmf/ovmf_layout.py, the packaging library); the
module, the listener and the SMM driver are found by the file names their headers define. The soak's lines are
'wake N: <verdict> (... X.XX s)': a verdict of 'ok' is a sound wake, anything else a fault; other lines are
passed over. Both pictures are written or neither. It needs Debian's python3-matplotlib and python3-pefile.
"""
import io
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PROG = "make_pictures"
sys.path[:0] = [HERE, os.path.join(HERE, "Packaging"), os.path.join(ROOT, "Platform", "Ovmf")]

try:
    import matplotlib
    import pefile  # noqa: F401  (the packaging library reads images with it)
except ImportError as missing:
    sys.exit(f"{PROG}: needs Debian's python3-{missing.name} for {sys.executable}, or run it with /usr/bin/python3")
matplotlib.use("Agg")  # files only: no display
from matplotlib import patches, pyplot  # noqa: E402

import ovmf_layout  # noqa: E402
from pi_packaging import PackagingError, guid_from_header, guid_text  # noqa: E402
from pi_packaging.cli import ToolParser, run_tool  # noqa: E402
from pi_packaging.ffs_file import EFI_FV_FILETYPE_FFS_PAD  # noqa: E402
from pi_packaging.outputs import check_distinct, read_input, write_all  # noqa: E402

FOUR_GIB = 1 << 32
# The files the layout points out: (their name's header and macro, the label, the colour).
MARKED_FILES = [
    (("Include/Guid/TarnvalePeimFile.h", "TARNVALE_PEIM_FILE_GUID"), "TarnvalePeim (the module)", "tab:blue"),
    (("Platform/Ovmf/StatusCodeListenerPei/StatusCodeListenerPeiFile.h", "STATUS_CODE_LISTENER_PEI_FILE_GUID"),
     "StatusCodeListenerPei", "tab:orange"),
    (("Platform/Ovmf/NonceRestoreSmm/NoncePage.h", "NONCE_RESTORE_SMM_GUID"), "NonceRestoreSmm (SMM driver)",
     "tab:green"),
]
WAKE = re.compile(r"^wake (\d+): (.*)$")
SECONDS = re.compile(r"(\d+(?:\.\d+)?) s\)\s*$")


def parse_soak(text):
    """[(wake number, verdict, seconds)] from the soak's printed lines, in order, or a PackagingError."""
    wakes, seen = [], set()
    for line_number, line in enumerate(text.splitlines(), 1):
        wake = WAKE.match(line)
        if not wake:
            continue
        seconds = SECONDS.search(line)
        if not seconds:
            raise PackagingError(f"line {line_number}: a wake line without its seconds: {line[:60]!r}")
        number = int(wake.group(1))
        if number in seen:
            raise PackagingError(f"line {line_number}: wake {number} appears twice")
        seen.add(number)
        wakes.append((number, wake.group(2).split(" (", 1)[0], float(seconds.group(1))))
    if not wakes:
        raise PackagingError("the soak log holds no line 'wake N: <verdict> (... X.XX s)'")
    return wakes


class Region:
    """A stretch of one row of the layout: its offset and size in the row's space, a label and a colour."""

    def __init__(self, offset, size, label, colour, marked=False):
        self.offset, self.size, self.label, self.colour, self.marked = offset, size, label, colour, marked


def volume_regions(volume, marks):
    """The files of a volume as regions, those named in `marks` ({name: (label, colour)}) marked, then its free
    space."""
    regions = []
    for file in volume.files:
        label, colour = marks.get(file.name, ("pad file" if file.type == EFI_FV_FILETYPE_FFS_PAD else "",
                                              "whitesmoke" if file.type == EFI_FV_FILETYPE_FFS_PAD else "silver"))
        regions.append(Region(file.offset, file.size, label, colour, file.name in marks))
    regions.append(Region(volume.free_offset, volume.size - volume.free_offset, "free space", "white"))
    return regions


def layout_rows(data):
    """The layout's three rows: (title, size of the row's space, address of its first byte, regions)."""
    ovmf = ovmf_layout.read_ovmf(data)
    base = FOUR_GIB - len(data)
    marks = {guid_from_header(os.path.join(ROOT, header), macro): (label, colour)
             for (header, macro), label, colour in MARKED_FILES}
    compressed = ovmf.compressed_file
    flash = [Region(0, compressed.offset, "", "silver"),
             Region(compressed.offset, compressed.size, "LZMA file: the PEI and DXE volumes, compressed", "tan"),
             Region(ovmf.main.free_offset, ovmf.sec_offset - ovmf.main.free_offset, "free space", "white"),
             Region(ovmf.sec_offset, len(data) - ovmf.sec_offset, "SEC\nvolume", "lightsteelblue")]
    return [
        (f"flash image, 0x{len(data):X} bytes at 0x{base:08X} up to 4 GiB", len(data), base, flash),
        (f"PEI volume (decompressed by SEC), 0x{ovmf.pei_volume.size:X} bytes, runs at 0x{ovmf.pei_base:X}",
         ovmf.pei_volume.size, ovmf.pei_base, volume_regions(ovmf.pei_volume, marks)),
        (f"DXE volume (SMM drivers in it are copied into SMRAM), 0x{ovmf.dxe_volume.size:X} bytes",
         ovmf.dxe_volume.size, None, volume_regions(ovmf.dxe_volume, marks)),
    ]


def draw_layout(rows, source):
    figure, axes = pyplot.subplots(len(rows), 1, figsize=(11, 1.9 * len(rows) + 0.6))
    figure.suptitle(f"Flash layout of {os.path.basename(source)}: where the module, the listener and the SMM "
                    "driver lie", fontsize=11)
    for ax, (title, size, base, regions) in zip(axes, rows):
        ax.set_title(title, fontsize=9, loc="left")
        ax.set_xlim(0, size)
        ax.set_ylim(0, 1)
        ax.set_yticks([])
        ax.broken_barh([(r.offset, r.size) for r in regions], (0.3, 0.4), facecolors=[r.colour for r in regions],
                       edgecolors="dimgray", linewidth=0.3)
        marked = [region for region in regions if region.marked]
        for index, region in enumerate(marked):
            # Marked files may lie side by side: their labels go to either side of them in turn.
            centre, left = region.offset + region.size / 2, index % 2 == 0 and len(marked) > 1
            where = f"0x{base + region.offset:X}" if base is not None else f"offset 0x{region.offset:X}"
            ax.annotate(f"{region.label}\n0x{region.size:X} bytes at {where}", xy=(centre, 0.7),
                        xytext=(centre + (-0.03 if left else 0.03) * size, 0.95), ha="right" if left else "left",
                        va="top", fontsize=7.5, arrowprops={"arrowstyle": "->", "color": region.colour})
        for region in regions:
            if region.label and not region.marked and region.size > size / 25:
                ax.text(region.offset + region.size / 2, 0.5, region.label, ha="center", va="center", fontsize=7.5)
        ticks = [size * n // 4 for n in range(5)]
        ax.set_xticks(ticks)
        ax.set_xticklabels([f"0x{tick:X}" for tick in ticks], fontsize=7)
        ax.set_xlabel("offset in the row's space", fontsize=7)
    kinds = [("silver", "the firmware's own files"), ("whitesmoke", "pad files"), ("white", "free space")]
    axes[-1].legend(handles=[patches.Patch(facecolor=colour, edgecolor="dimgray", label=label)
                             for colour, label in kinds], fontsize=7, loc="lower right", ncol=3)
    figure.tight_layout()
    return figure


def draw_soak(wakes, source):
    figure, ax = pyplot.subplots(figsize=(10, 3.8))
    numbers = [number for number, _, _ in wakes]
    seconds = [value for _, _, value in wakes]
    faulty = [(number, value) for number, verdict, value in wakes if verdict != "ok"]
    ordered = sorted(seconds)
    median = ordered[len(ordered) // 2] if len(ordered) % 2 else (ordered[len(ordered) // 2 - 1]
                                                                  + ordered[len(ordered) // 2]) / 2
    ax.plot(numbers, seconds, marker=".", linewidth=0.8, color="tab:blue", label="a wake judged ok")
    if faulty:
        ax.scatter(*zip(*faulty), color="tab:red", zorder=3, label="a wake with a fault")
    ax.axhline(median, color="gray", linestyle="--", linewidth=0.8, label=f"median {median:.2f} s")
    ax.set_xlabel("wake in the power-on")
    ax.set_ylabel("seconds, suspend to the next suspend")
    ax.set_title(f"Seconds per S3 wake over one power-on: {len(wakes)} wakes, {len(faulty)} with a fault, "
                 f"{min(seconds):.2f} to {max(seconds):.2f} s ({os.path.basename(source)})", fontsize=10)
    ax.set_ylim(0, max(seconds) * 1.15)
    ax.legend(fontsize=8, loc="lower right")
    ax.grid(alpha=0.3)
    figure.tight_layout()
    return figure


def png(figure):
    out = io.BytesIO()
    figure.savefig(out, format="png", dpi=110)
    pyplot.close(figure)
    return out.getvalue()

REFUSES = (
    "a firmware image that is not laid out as ovmf_layout knows",
    "a soak log with no wake line, a wake line without its seconds, or a wake named twice",
    "an output that names an input")


def regular_input(path, what):
    if os.path.lexists(path) and not os.path.isfile(path):
        raise PackagingError(f"the {what} {path} is not a regular file")
    return read_input(path, f"the {what}")


def arguments(argv):
    parser = ToolParser(PROG, __doc__, REFUSES)
    parser.add_argument("--firmware", default=os.path.join(ROOT, "build", "image", "OvmfTarnvale.fd"),
                        help="the firmware image whose layout is drawn")
    parser.add_argument("--soak", default=os.path.join(ROOT, "docs", "pictures", "soak-1000.txt"),
                        help="what 'bash scripts/soak.sh N' printed")
    parser.add_argument("--out-dir", default=os.path.join(ROOT, "docs", "pictures"),
                        help="where flash-layout.png and soak-seconds-per-wake.png go")
    return parser.parse_args(argv)


def make(args):
    firmware = regular_input(args.firmware, "firmware image")
    soak_bytes = regular_input(args.soak, "soak log")
    try:
        soak = soak_bytes.decode("utf-8")
    except UnicodeDecodeError as error:
        raise PackagingError(f"the soak log {args.soak}: byte {error.start} is not UTF-8 text") from None
    wakes, rows = parse_soak(soak), layout_rows(firmware)
    layout, seconds = (os.path.join(args.out_dir, name) for name in ("flash-layout.png", "soak-seconds-per-wake.png"))
    check_distinct([layout, seconds], [args.firmware, args.soak])  # refused before anything is drawn
    write_all({layout: png(draw_layout(rows, args.firmware)), seconds: png(draw_soak(wakes, args.soak))},
              [args.firmware, args.soak])
    return f"{PROG}: wrote {layout} and {seconds}"


def main(argv):
    args = arguments(argv)
    return run_tool(PROG, lambda: print(make(args)))  # the line once everything is written


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
