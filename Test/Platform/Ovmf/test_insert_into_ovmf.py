# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The OVMF inserter on small flash images laid out as Debian's OVMF is (a main volume holding one
LZMA-compressed volume file with a PEI and a DXE volume inside, a SEC volume ending the image), and its refusals
of every other layout. Two cases take the real image: whole, and cut short."""
import lzma
import os
import stat
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[2]
sys.path[:0] = [str(ROOT / "Platform/Ovmf"), str(ROOT / "Tools/Packaging"), str(ROOT / "Test/Tools/Packaging"),
                str(ROOT / "Platform/Emulator")]

import debian_packages  # noqa: E402
import ovmf_layout  # noqa: E402
from pe_fixture import make_pe32  # noqa: E402
from pi_packaging import (EFI_FV_FILETYPE_SMM, Pe32Image, TeImage, build_file, build_peim_file,  # noqa: E402
                          build_smm_driver_file, guid_bytes, guid_text, image_base_of, insert_file, parse_file,
                          place_file)
from pi_packaging.ffs_file import EFI_FV_FILETYPE_FFS_PAD, alignment_attributes  # noqa: E402
from pi_packaging.guids import LZMA_SECTION_GUID  # noqa: E402
from pi_packaging.sections import (EFI_SECTION_FIRMWARE_VOLUME_IMAGE, EFI_SECTION_GUID_DEFINED,  # noqa: E402
                                   EFI_SECTION_PE32, EFI_SECTION_RAW, EFI_SECTION_TE, join_sections, pad_section,
                                   section)
from pi_packaging.volume import empty_volume  # noqa: E402

TOOL = ROOT / "Platform/Ovmf/insert_into_ovmf.py"
REAL_OVMF = debian_packages.ovmf_code()
COMPRESSING_AT = 1.8  # CPU seconds into an insertion into the real image: inside its LZMA compression
PEI_BASE = 0x820000
BLOCK = 0x1000
OTHER_GUID = guid_bytes("12345678-9ABC-4DEF-8123-456789ABCDEF")
SMM_BASE_PROTOCOL = guid_bytes("F4CCBFB7-F6E0-47FD-9DD4-10A8F150C191")
DXE_CORE = 0x05


def name(n):
    return guid_bytes(f"{n:08X}-0000-4000-8000-000000000000")


def image_file(number, file_type):
    """A file of the type with one PE32 image (the PEI core, or a PEIM of the firmware's own); a pad
    section puts the image on its 32-byte alignment within the 128-byte aligned data."""
    data = join_sections([pad_section(28), section(EFI_SECTION_PE32, make_pe32())])
    return build_file(name(number), file_type, data, attributes=alignment_attributes(32))


def pei_volume(files, size=0x8000):
    volume = empty_volume(size, BLOCK, alignment=0x1000)
    for file in files:
        volume, _ = insert_file(volume, file, PEI_BASE)
    return volume


def lzma_section(decompressed, size_field=None, guid=LZMA_SECTION_GUID):
    payload = ovmf_layout.compress_lzma(decompressed, 1 << 16)
    if size_field is not None:
        payload = payload[:5] + size_field.to_bytes(8, "little") + payload[13:]
    fields = guid + (0x18).to_bytes(2, "little") + (1).to_bytes(2, "little")
    return section(EFI_SECTION_GUID_DEFINED, fields + payload)


def flash(pei=None, dxe=None, compressed=None, extra_main_file=False, sec_type=0x03, trailing=b""):
    """A flash image: main volume (0x20000) + SEC volume (0x2000), with knobs for the faults."""
    pei = pei if pei is not None else pei_volume([image_file(1, 0x04), image_file(2, 0x06)])
    dxe = dxe if dxe is not None else pei_volume([image_file(3, DXE_CORE)], size=0x8000)
    if compressed is None:
        compressed = lzma_section(join_sections([section(EFI_SECTION_RAW, bytes(12)),
                                                 section(EFI_SECTION_FIRMWARE_VOLUME_IMAGE, pei),
                                                 section(EFI_SECTION_FIRMWARE_VOLUME_IMAGE, dxe)]))
    main = empty_volume(0x20000, BLOCK)
    main, _ = insert_file(main, build_file(name(9), 0x0B, compressed), 0)
    if extra_main_file:
        main, _ = insert_file(main, build_file(name(10), 0x02, section(EFI_SECTION_RAW, b"x")), 0)
    sec = empty_volume(0x2000, BLOCK)
    sec, _ = insert_file(sec, build_file(name(11), sec_type, section(EFI_SECTION_RAW, b"sec")), 0)
    return main + sec + trailing


def peim(number, form=Pe32Image):
    image = Pe32Image(make_pe32()) if form is Pe32Image else TeImage.from_pe32(Pe32Image(make_pe32()))
    return build_peim_file(name(number), image, [OTHER_GUID], ui=f"P{number}", version="1")


def smm_driver(number, ui="S", erase_polarity=1):
    return build_smm_driver_file(name(number), Pe32Image(make_pe32(align=0x1000)), [SMM_BASE_PROTOCOL], ui=ui,
                                 version="1", erase_polarity=erase_polarity)


SMM_DEPEX, PEI_DEPEX = 0x1C, 0x1B
DEPEX = b"\x02" + SMM_BASE_PROTOCOL + b"\x08"
SMM_IMAGE = make_pe32(align=0x1000)
APPLICATION = make_pe32(align=0x1000, subsystem=10)  # an image the SMM core does not load
TE = TeImage.from_pe32(Pe32Image(make_pe32())).data


def smm_file(number, sections):
    """A file of type SMM holding the (type, body) sections given, whatever they are."""
    return build_file(name(number), EFI_FV_FILETYPE_SMM, join_sections([section(t, b) for t, b in sections]))


def added_files(before_volume, after_volume):
    """The files after the old ones, pad files aside."""
    return [f for f in after_volume.files if f.offset >= before_volume.free_offset and f.type != EFI_FV_FILETYPE_FFS_PAD]


class Inserter(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="insert_into_ovmf."))

    def tearDown(self):
        shutil.rmtree(self.folder)

    def write(self, filename, data):
        path = self.folder / filename
        path.write_bytes(data)
        return str(path)

    def command(self, firmware, files, out):
        args = [sys.executable, str(TOOL), "--firmware", firmware, "--out", out]
        for file in files:
            args += ["--file", file]
        return args

    def run_tool(self, firmware, files, out=None):
        """The tool's run and its output path: by default out.fd, removed first."""
        if out is None:
            out = str(self.folder / "out.fd")
            if os.path.exists(out):
                os.remove(out)
        return subprocess.run(self.command(firmware, files, out), capture_output=True, text=True, timeout=120), out

    def test_adds_files_in_order_each_rebased_to_where_it_runs(self):
        firmware = flash()
        smm = [smm_driver(22), smm_driver(23, ui="second")]
        run, out = self.run_tool(self.write("in.fd", firmware), [
            self.write("a.ffs", peim(20)), self.write("s.ffs", smm[0]), self.write("b.ffs", peim(21, TeImage)),
            self.write("t.ffs", smm[1])])
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout, f"insert_into_ovmf: wrote {out} ({len(firmware)} bytes)\n")
        before, after = ovmf_layout.read_ovmf(firmware), ovmf_layout.read_ovmf(pathlib.Path(out).read_bytes())
        added = added_files(before.pei_volume, after.pei_volume)
        self.assertEqual([f.name for f in added], [name(20), name(21)])
        # SMM drivers go into the DXE volume, after its old files, as they were given.
        smm_added = added_files(before.dxe_volume, after.dxe_volume)
        self.assertEqual([after.dxe_volume.data[f.offset:f.offset + f.size] for f in smm_added], smm)
        self.assertEqual(after.dxe_volume.data[:before.dxe_volume.free_offset],
                         before.dxe_volume.data[:before.dxe_volume.free_offset])
        # RVA 0 runs where it lies: for TE, the header lies StrippedSize (at header offset 6) - 40 bytes past it.
        for file, section_type in zip(added, (EFI_SECTION_PE32, EFI_SECTION_TE)):
            placed = after.pei_volume.data[file.offset:file.offset + file.size]
            image = next(s for s in ovmf_layout.parse_volume(after.pei_volume.data).sections[file.offset]
                         if s.type == section_type)
            first_rva = int.from_bytes(image.body[6:8], "little") - 40 if section_type == EFI_SECTION_TE else 0
            self.assertEqual(image_base_of(placed),
                             [PEI_BASE + file.offset + file.header_size + image.body_offset - first_rva])
        self.assertEqual(after.data[after.sec_offset:], before.data[before.sec_offset:])
        self.assertEqual(len(after.data), len(firmware))

    def test_refuses_layouts_it_does_not_know(self):
        two_cores = pei_volume([image_file(1, 0x04), image_file(2, 0x04)])
        no_core = pei_volume([image_file(2, 0x06)])
        # The second image linked 0x1000 off where it lies: the volume's images disagree on its base.
        volume = pei_volume([image_file(1, 0x04)])
        volume, offset = insert_file(volume, image_file(2, 0x06), PEI_BASE)
        moved = place_file(volume[offset:offset + parse_file(image_file(2, 0x06)).size], PEI_BASE + 0x1000, offset)
        disagreeing = volume[:offset] + moved + volume[offset + len(moved):]
        decompressed = join_sections([section(EFI_SECTION_FIRMWARE_VOLUME_IMAGE, pei_volume([image_file(1, 4)]))])
        both_cores = pei_volume([image_file(1, 0x04), image_file(3, DXE_CORE)])
        cases = {
            "bytes after the SEC volume": (flash(trailing=b"\xff" * BLOCK), "cover 0x22000 bytes; the image is 0x23000"),
            "no SEC core at the end": (flash(sec_type=0x02), "holds no SEC core"),
            "a second file in the main volume": (flash(extra_main_file=True), "files of types 0x0B, 0x02"),
            "a GUID-defined section of another GUID": (
                flash(compressed=lzma_section(decompressed, guid=OTHER_GUID)), "12345678-9ABC-4DEF-8123-456789ABCDEF"),
            "an LZMA header with the size unknown": (
                flash(compressed=lzma_section(decompressed, size_field=2**64 - 1)), "size 0xFFFFFFFFFFFFFFFF"),
            "no PEI core": (flash(pei=no_core), "0 of the 2 compressed volumes hold a PEI core"),
            "no DXE core": (flash(dxe=no_core), "0 of the 2 compressed volumes hold a DXE core"),
            "two DXE cores": (flash(dxe=pei_volume([image_file(3, DXE_CORE), image_file(4, DXE_CORE)])),
                              "the DXE volume holds 2 DXE cores"),
            "both cores in one volume": (flash(pei=both_cores, dxe=no_core), "lie in one volume"),
            "two PEI cores in one volume": (flash(pei=two_cores), "the PEI volume holds 2 PEI cores"),
            "images that disagree on the base": (flash(pei=disagreeing), "2 run-time bases (0x820000 by"),
            "not a firmware volume": (b"\xff" * 0x22000, "the main volume at 0x0: no firmware volume signature"),
        }
        for what, (firmware, message) in cases.items():
            with self.subTest(what):
                run, out = self.run_tool(self.write("in.fd", firmware), [self.write("a.ffs", peim(20))])
                self.assertEqual(run.returncode, 1, run.stdout)
                self.assertEqual(run.stderr.count("\n"), 1, run.stderr)
                self.assertTrue(run.stderr.startswith("insert_into_ovmf: "), run.stderr)
                self.assertIn(message, run.stderr)
                self.assertFalse(os.path.exists(out), "a refusal wrote its output")

    def test_refuses_what_it_cannot_place_and_never_writes_over_its_input(self):
        firmware = self.write("in.fd", flash(pei=pei_volume([image_file(1, 0x04)], size=0x2000)))
        big = build_peim_file(name(30), Pe32Image(make_pe32()), [OTHER_GUID], ui="x" * 0x1000)
        dxe_driver = build_file(name(31), 0x07, section(EFI_SECTION_PE32, make_pe32()))
        a_file = self.write("a.ffs", peim(20))
        os.link(firmware, self.folder / "hard-link.fd")
        os.symlink(a_file, self.folder / "symbolic-link.fd")
        # (files, output, message, firmware if not the usual one); each file under a name of its own: all are
        # written before the first case runs
        cases = {
            "a file larger than the free space": ([self.write("big.ffs", big)], None, "does not fit in the volume"),
            "an SMM driver larger than the free space": ([self.write("big-smm.ffs", smm_driver(32, ui="x" * 0x4000))],
                                                         None, "does not fit in the volume"),
            "the same file twice": ([a_file] * 2, None, "is given twice"),
            "the same SMM driver twice": ([self.write("s.ffs", smm_driver(22))] * 2, None, "is given twice"),
            "an SMM driver named as a file of the DXE volume": ([self.write("dxe-name.ffs", smm_driver(3))], None,
                                                                "already holds"),
            "a PEIM named as a file of the DXE volume": ([self.write("peim-dxe-name.ffs", peim(3))], None,
                                                         f"already holds a file named {guid_text(name(3))}, in the DXE "
                                                         "volume: a core would find one of the two"),
            "an SMM driver named as a file of the PEI volume": ([self.write("smm-pei-name.ffs", smm_driver(1))], None,
                                                                "already holds a file named .*, in the PEI volume"),
            "a PEIM named as the SEC core": ([self.write("sec-name.ffs", peim(11))], None, "in the SEC volume"),
            "a PEIM named as the main volume's file": ([self.write("main-name.ffs", peim(9))], None,
                                                       "in the main volume"),
            "an SMM file with a RAW section only": ([self.write("raw.ffs", smm_file(22, [(EFI_SECTION_RAW, b"x")]))],
                                                    None, "SMM file .* holds 0 PE32 sections; a driver is one"),
            "an SMM file with a TE image": (
                [self.write("te.ffs", smm_file(22, [(SMM_DEPEX, DEPEX), (EFI_SECTION_TE, TE)]))], None,
                "holds a TE image: the SMM core loads PE32 images only"),
            "an SMM file with a PEI dependency expression": (
                [self.write("pei-depex.ffs", smm_file(22, [(PEI_DEPEX, DEPEX), (EFI_SECTION_PE32, SMM_IMAGE)]))], None,
                "holds 0 SMM dependency expressions"),
            "an SMM file with no sections": ([self.write("empty.ffs", smm_file(22, []))], None, "holds no sections"),
            "an SMM driver the SMM core cannot load": (
                [self.write("application.ffs", smm_file(22, [(SMM_DEPEX, DEPEX), (EFI_SECTION_PE32, APPLICATION)]))],
                None, "cannot be loaded into SMRAM: the subsystem is 0xA"),
            "a PEIM with 100 bytes past its size": ([self.write("long.ffs", peim(20) + bytes(100))], None,
                                                    "more bytes follow it: give one whole file"),
            "an SMM driver with bytes past its size": ([self.write("long-smm.ffs", smm_driver(22) + b"\xff" * 8)], None,
                                                       "8 more bytes follow it"),
            "a file of another type": ([self.write("d.ffs", dxe_driver)], None, "is of type 0x07; this tool adds"),
            "an SMM driver for the other erase polarity": ([self.write("p.ffs", smm_driver(22, erase_polarity=0))],
                                                           None, "written for erase polarity 0"),
            "not a firmware file": ([self.write("junk.ffs", b"junk")], None, "too short for a firmware file header"),
            "the output is the input": ([a_file], firmware, "never writes over its input"),
            "the output is a file given": ([a_file], a_file, "the output .*a.ffs is the input .*a.ffs"),
            "the output a hard link to the input": ([a_file], str(self.folder / "hard-link.fd"), "is the input .*in.fd"),
            "the output a symbolic link to a file given": ([a_file], str(self.folder / "symbolic-link.fd"),
                                                           "is the input .*a.ffs"),
            "the output's folder missing": ([a_file], str(self.folder / "none/out.fd"),
                                            "cannot write .*none/out.fd: its folder .*none does not exist"),
            "the firmware missing": ([a_file], None, "cannot read firmware image .*missing.fd: No such file",
                                     str(self.folder / "missing.fd")),
        }
        inputs = {path: path.read_bytes() for path in self.folder.iterdir()}
        for what, (files, out, message, *other) in cases.items():
            with self.subTest(what):
                run, written = self.run_tool(other[0] if other else firmware, files, out)
                self.assertEqual(run.returncode, 1, run.stdout)
                self.assertRegex(run.stderr, rf"^insert_into_ovmf: [^\n]*{message}[^\n]*\n$")
                if out is None:
                    self.assertFalse(os.path.exists(written), "a refusal wrote its output")
                self.assertEqual({path: path.read_bytes() for path in self.folder.iterdir()}, inputs)

    def test_refuses_inputs_and_outputs_that_are_not_regular_files(self):
        # Read, /dev/zero would fill memory and a FIFO would wait for a writer; replaced, a device node would be
        # gone (as root, /dev/null itself): a node of its own here, never the machine's.
        firmware, a_file = self.write("in.fd", flash()), self.write("a.ffs", peim(20))
        special = self.folder / "special"
        special.mkdir()
        fifo, device, read_only = special / "fifo", special / "null", self.write("read-only.fd", b"kept")
        os.mkfifo(fifo)
        os.chmod(read_only, 0o444)
        cases = [("/dev/zero", [a_file], None, "cannot read firmware image /dev/zero: it is not a regular file"),
                 (str(fifo), [a_file], None, "cannot read firmware image .*fifo: it is not a regular file"),
                 (firmware, [str(fifo)], None, "cannot read firmware file .*fifo: it is not a regular file"),
                 (firmware, [a_file], str(fifo), "the output .*fifo exists and is not a regular file"),
                 (firmware, [a_file], read_only, "the output .*read-only.fd is read-only: it is not replaced")]
        if os.geteuid() == 0:
            os.mknod(device, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
            cases.append((firmware, [a_file], str(device), "the output .*null exists and is not a regular file"))
        for given, files, out, message in cases:
            with self.subTest(given=given, files=files, out=out):
                run, written = self.run_tool(given, files, out)
                self.assertEqual((run.returncode, run.stdout), (1, ""))
                self.assertRegex(run.stderr, rf"^insert_into_ovmf: [^\n]*{message}[^\n]*\n$")
                self.assertTrue(stat.S_ISFIFO(fifo.stat().st_mode))
                self.assertTrue(not device.exists() or stat.S_ISCHR(device.stat().st_mode))
                self.assertEqual(pathlib.Path(read_only).read_bytes(), b"kept")
                self.assertFalse(os.path.exists(self.folder / "out.fd"))

    def test_an_interrupted_run_cleans_up_and_says_so(self):
        # A UEFIExtract that says when it has started and then waits: the run is interrupted during its
        # read-back, with its staged output written and UEFIExtract's scratch folder in TMPDIR.
        bin_folder, scratch, marker = self.folder / "bin", self.folder / "tmp", self.folder / "started"
        bin_folder.mkdir()
        scratch.mkdir()
        fake = bin_folder / "UEFIExtract"
        fake.write_text(f"#!/bin/sh\ntouch {marker}\nexec sleep 60\n")
        fake.chmod(0o755)
        environment = dict(os.environ, PATH=f"{bin_folder}:{os.environ['PATH']}", TMPDIR=str(scratch))
        firmware, files = self.write("in.fd", flash()), [self.write("a.ffs", peim(20))]
        TERM, INT = signal.SIGTERM, signal.SIGINT
        # One signal is named. Two close together in either order give one interruption, named after one of them
        # (the first, unless both were pending at once: then the kernel keeps no order), and the second changes
        # nothing else.
        for signals, gap in (([TERM], 0), ([INT], 0), ([TERM, INT], 0.001), ([INT, TERM], 0.001), ([TERM, INT], 0.01)):
            with self.subTest(signals=[s.name for s in signals], gap=gap):
                out = self.folder / "out.fd"
                tool = subprocess.Popen(self.command(firmware, files, str(out)), env=environment,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                deadline = time.monotonic() + 60
                while not marker.exists() and tool.poll() is None and time.monotonic() < deadline:
                    time.sleep(0.02)
                self.assertTrue(marker.exists(), "UEFIExtract never started")
                self.assertTrue(list(scratch.iterdir()), "no scratch folder while UEFIExtract runs")
                for number, sig in enumerate(signals):
                    if number:
                        time.sleep(gap)
                    tool.send_signal(sig)
                stdout, stderr = tool.communicate(timeout=60)
                marker.unlink()
                named = assert_one_interruption(self, tool.returncode, stdout, stderr, signals)
                if len(signals) == 1:
                    self.assertEqual(named, signals[0])
                self.assertEqual(list(scratch.iterdir()), [])
                self.assertEqual(sorted(p.name for p in self.folder.iterdir()), ["a.ffs", "bin", "in.fd", "tmp"])

    def test_two_signals_during_the_compression_give_one_interruption(self):
        # Compressing the real image keeps the tool in one long C call (from about 1.1 to 3.7 s of its CPU time on
        # these machines), where Python runs no handler; which of the two is named depends on whether the kernel
        # ran the first one's handler before the second came (the order given is judged on the host, in
        # Test/Tools/test_interrupts.py). Whatever the order: one interruption, nothing written.
        TERM, INT = signal.SIGTERM, signal.SIGINT
        files = [self.write("a.ffs", peim(20))]
        for signals in ([TERM, INT], [INT, TERM]):
            with self.subTest(signals=[s.name for s in signals]):
                out = self.folder / "out.fd"
                tool = subprocess.Popen(self.command(REAL_OVMF, files, str(out)), stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
                self.assertTrue(_used_cpu(tool.pid, COMPRESSING_AT), "the tool ended before it compressed")
                tool.send_signal(signals[0])
                time.sleep(0.001)
                tool.send_signal(signals[1])
                stdout, stderr = tool.communicate(timeout=60)
                assert_one_interruption(self, tool.returncode, stdout, stderr, signals)
                self.assertEqual(sorted(p.name for p in self.folder.iterdir()), ["a.ffs"])

    def test_the_real_image_takes_a_peim_and_an_smm_driver(self):
        smm = smm_driver(22)
        run, out = self.run_tool(REAL_OVMF, [self.write("a.ffs", peim(20)), self.write("s.ffs", smm)])
        self.assertEqual(run.returncode, 0, run.stderr)
        before = ovmf_layout.read_ovmf(pathlib.Path(REAL_OVMF).read_bytes())
        after = ovmf_layout.read_ovmf(pathlib.Path(out).read_bytes())
        self.assertEqual([f.name for f in added_files(before.pei_volume, after.pei_volume)], [name(20)])
        (placed,) = added_files(before.dxe_volume, after.dxe_volume)
        self.assertEqual(after.dxe_volume.data[placed.offset:placed.offset + placed.size], smm)

    def test_refuses_the_real_image_cut_short(self):
        cut = pathlib.Path(REAL_OVMF).read_bytes()[:-0x1000]
        run, out = self.run_tool(self.write("in.fd", cut), [self.write("a.ffs", peim(20))])
        self.assertEqual(run.returncode, 1)
        self.assertIn("the SEC volume at 0x348000", run.stderr)
        self.assertFalse(os.path.exists(out))


def assert_one_interruption(case, status, stdout, stderr, signals):
    """One interruption named after one of the signals sent, its exit status matching the name; the signal."""
    named = next((each for each in signals if status == 128 + each), None)
    case.assertIsNotNone(named, f"exit status {status} is none of {[each.name for each in signals]}")
    case.assertEqual((stdout, stderr), ("", f"insert_into_ovmf: interrupted by {named.name}; nothing written\n"))
    return named


def _used_cpu(pid, seconds, limit=120):
    """Waits until process `pid` has used `seconds` of CPU time; False if it ended first."""
    deadline, tick = time.monotonic() + limit, os.sysconf("SC_CLK_TCK")
    while time.monotonic() < deadline:
        try:
            with open(f"/proc/{pid}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            return False
        if fields[0] == "Z":
            return False
        if (int(fields[11]) + int(fields[12])) / tick >= seconds:
            return True
        time.sleep(0.005)
    return False


class Lzma(unittest.TestCase):
    def test_header_holds_the_real_size_and_the_stream_decodes(self):
        data = bytes(range(256)) * 300
        payload = ovmf_layout.compress_lzma(data, 1 << 20)
        self.assertEqual(payload[0], 0x5D)
        self.assertEqual(int.from_bytes(payload[1:5], "little"), 1 << 20)
        self.assertEqual(int.from_bytes(payload[5:13], "little"), len(data))
        self.assertEqual(lzma.decompress(payload, format=lzma.FORMAT_ALONE), data)


if __name__ == "__main__":
    unittest.main()
