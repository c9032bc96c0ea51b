# SPDX-License-Identifier: BSD-2-Clause-Patent
"""What Debian's UEFIExtract (uefitool-cli), a reader that is not ours, finds of given files in a
whole flash image: it opens every volume, compressed ones included, and reports each file's header
and data checksum states and its sections.

find_files(image_path, names) -> {name: FileReport or None}; None when UEFIExtract did not find it."""
import pathlib
import re
import shutil
import subprocess
import tempfile
from dataclasses import dataclass

from pi_packaging import PackagingError
import interrupts  # noqa: E402  (Tools/ is on the path once pi_packaging is imported)

UEFIEXTRACT = shutil.which("UEFIExtract") or "/usr/bin/UEFIExtract"
TIMEOUT_SECONDS = 120


@dataclass
class FileReport:
    subtype: str  # 'PEI module', ...
    header_checksum: str  # '75h, valid'
    data_checksum: str
    sections: list  # section subtypes in order: 'PEI dependency', 'PE32 image', ...

    @property
    def checksums_valid(self):
        return all(value.endswith(", valid") for value in (self.header_checksum, self.data_checksum))


def _fields(path):
    return dict(re.findall(r"^([A-Za-z][A-Za-z0-9 ]*): ?(.*)$", path.read_text(errors="replace"), re.MULTILINE))


def _report(folder):
    if not (folder / "info.txt").exists():
        return None
    file = _fields(folder / "info.txt")
    numbered = sorted(folder.glob("info_*.txt"), key=lambda p: int(p.stem.split("_")[1]))
    return FileReport(file.get("Subtype", ""), file.get("Header checksum", ""), file.get("Data checksum", ""),
                      [_fields(p).get("Subtype", "") for p in numbered])


def find_files(image_path, names):
    """Its scratch folder is removed however the run ends, an interruption included."""
    scratch = None
    try:
        with interrupts.deferred():  # the folder is recorded before an interruption can land
            scratch = pathlib.Path(tempfile.mkdtemp(prefix="uefiextract."))
        folders = [scratch / f"file{index}" for index in range(len(names))]
        command = [UEFIEXTRACT, str(image_path), *names]
        for folder in folders:
            command += ["-o", str(folder)]
        command += ["-m", "info"] * len(names)
        try:
            subprocess.run(command, capture_output=True, timeout=TIMEOUT_SECONDS, check=False)
        except OSError as error:
            raise PackagingError(f"cannot run UEFIExtract ({UEFIEXTRACT}): {error.strerror}") from None
        except subprocess.TimeoutExpired:
            raise PackagingError(f"UEFIExtract did not finish within {TIMEOUT_SECONDS} s") from None
        return {name: _report(folder) for name, folder in zip(names, folders)}
    finally:
        if scratch is not None:
            with interrupts.deferred():
                shutil.rmtree(scratch, ignore_errors=True)
