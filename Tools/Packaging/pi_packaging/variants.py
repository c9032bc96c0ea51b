# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Deliberately broken copies of a placed firmware file, for tests of loaders that must refuse them: one field
of the TE header changed, the file's checksums made right again, so only the TE header is wrong."""
import struct

from .errors import PackagingError
from .ffs_file import parse_file, seal
from .placement import image_sections, polarity_of
from .ranges import check_fits
from .sections import EFI_SECTION_TE
from .volume import parse_volume

# Offset and format of each TE header field.
TE_FIELDS = {"Signature": (0, "<H"), "Machine": (2, "<H"), "NumberOfSections": (4, "<B"), "Subsystem": (5, "<B"),
             "StrippedSize": (6, "<H"), "AddressOfEntryPoint": (8, "<I"), "BaseOfCode": (12, "<I"),
             "ImageBase": (16, "<Q")}


def file_with_te_field(file_bytes, field, value):
    """The file with TE header field `field` of its TE section set to `value`, checksums resealed."""
    if field not in TE_FIELDS:
        raise PackagingError(f"no TE header field {field!r}: one of {', '.join(TE_FIELDS)}")
    polarity = polarity_of(file_bytes)
    file = parse_file(file_bytes, polarity)
    te = [s for s in image_sections(file) if s.type == EFI_SECTION_TE]
    if not te:
        raise PackagingError(f"file {file.name_text} holds no TE section")
    offset, layout = TE_FIELDS[field]
    check_fits(f"the value for {field}", value, 8 * struct.calcsize(layout))
    data = bytearray(file_bytes[:file.size])
    struct.pack_into(layout, data, file.header_size + te[0].body_offset + offset, value)
    return seal(data, polarity)


def volume_with_te_field(volume_bytes, name, field, value):
    """The volume with its file `name` (16 bytes) changed as file_with_te_field does."""
    volume = parse_volume(volume_bytes)
    file = volume.file(name)
    if file is None:
        raise PackagingError("the volume holds no such file")
    data = bytearray(volume.data)
    data[file.offset:file.offset + file.size] = file_with_te_field(volume.data[file.offset:file.offset + file.size],
                                                                   field, value)
    return bytes(data)
