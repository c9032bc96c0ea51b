# SPDX-License-Identifier: BSD-2-Clause-Patent
"""This project's PI firmware packaging: PEIM files, firmware volumes, images placed to run in place.

The API other tools use (everything raises PackagingError with a one-line message on a refusal):
- GUIDs: guid_bytes(text), guid_text(bytes), guid_from_header(path, macro), guid_argument(text or HEADER:MACRO)
- images: Pe32Image(data) (checked IA-32 PE32; .rebased(base), .image_base, .section_alignment, .relocations,
  .check_in_place(): the in-place loader's rules in its order, from Platform/PeiDispatcher/InPlaceImageRules.h;
  .check_stored(): every section's bytes within the file, for an image a loader copies first);
  TeImage(data), TeImage.from_pe32(pe32) (the same, for TE; .first_rva is where the TE header lies)
- files: build_peim_file(name, image, depends_on, ui, version, build_number) -> bytes;
  build_smm_driver_file(name, pe32_image, depends_on, ui, version, build_number) -> bytes (never rebased);
  build_file(name, type, data, attributes, erase_polarity); parse_file(data, erase_polarity, offset) -> FfsFile;
  pad_file(size); parse_sections(data) -> [Section]; depex.all_of(guids), depex.decode(program)
- volumes: parse_volume(data) -> FirmwareVolume (.files, .sections, .volumes, .free_offset, .name);
  build_volume(files, size, block_size, volume_base, name) -> (bytes, offsets);
  insert_file(volume, file, volume_base) -> (bytes, offset); place_file(file, volume_base, file_offset) -> bytes;
  image_base_of(file) -> [bases]; insert_file/place_file/build_volume take rebase=False to leave images as linked
- commands: outputs.read_input(path, what), outputs.write_all(outputs, inputs, check) (staged, all or nothing,
  never over an input), cli.run_tool(prog, body) (one-line refusals and interruptions), cli.ToolParser
- broken variants for loader tests: variants.file_with_te_field(file, field, value),
  variants.volume_with_te_field(volume, name, field, value) (one TE header field changed, checksums resealed)
"""
import os as _os
import sys as _sys

# What every command of the project shares (Tools/interrupts.py, Tools/command_help.py, Tools/tarnvale_version.py).
_sys.path.insert(0, _os.path.join(_os.path.dirname(_os.path.abspath(__file__)), "..", ".."))

from . import depex, variants  # noqa: E402
from .c_header import guid_argument, guid_from_header  # noqa: E402
from .errors import PackagingError  # noqa: E402
from .ffs_file import (EFI_FV_FILETYPE_FFS_PAD, EFI_FV_FILETYPE_PEIM, FfsFile, build_file, pad_file,  # noqa: E402
                       parse_file)
from .guids import guid_bytes, guid_text  # noqa: E402
from .pe32 import Pe32Image  # noqa: E402
from .peim_file import build_peim_file  # noqa: E402
from .smm_file import EFI_FV_FILETYPE_SMM, build_smm_driver_file  # noqa: E402
from .placement import build_volume, image_base_of, insert_file, place_file  # noqa: E402
from .sections import Section, parse_sections  # noqa: E402
from .te import TeImage  # noqa: E402
from .volume import FirmwareVolume, parse_volume, walk_sections  # noqa: E402

__all__ = [
    "PackagingError", "guid_bytes", "guid_text", "guid_from_header", "guid_argument", "Pe32Image", "TeImage",
    "build_peim_file", "build_smm_driver_file", "EFI_FV_FILETYPE_SMM", "build_file", "parse_file", "pad_file",
    "FfsFile", "EFI_FV_FILETYPE_PEIM",
    "EFI_FV_FILETYPE_FFS_PAD", "parse_sections", "Section", "depex", "parse_volume", "FirmwareVolume",
    "walk_sections", "build_volume", "insert_file", "place_file", "image_base_of", "variants",
]
