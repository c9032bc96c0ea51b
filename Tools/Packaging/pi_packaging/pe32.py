# SPDX-License-Identifier: BSD-2-Clause-Patent
"""PE32 images for IA-32, as a firmware volume stores them: read, checked, and rebased through their base
relocations.

Pe32Image(data) refuses (PackagingError) an image that is not an IA-32 PE32, has no sections or has no base
relocations: every image here is either rebased for its place or relocated by a loader. check_in_place() refuses,
besides, an image that cannot execute where it is stored (a PEIM's), trying the rules in the in-place loader's
order; an image that a loader copies first (an SMM driver's) need not meet it, but check_stored() must.
"""
import struct
from collections import namedtuple

import pefile

from .address_space import lies_below_4gib
from . import in_place
from .errors import PackagingError
from .relocations import apply_relocations, relocation_sites
from .sections import EFI_SECTION_PE32

IMAGE_FILE_MACHINE_I386 = 0x014C
IMAGE_NT_OPTIONAL_HDR32_MAGIC = 0x010B
IMAGE_FILE_RELOCS_STRIPPED = 0x0001
IMAGE_DIRECTORY_ENTRY_DEBUG = 6
IMAGE_DIRECTORY_ENTRY_BASERELOC = 5

# Where fields lie in the PE32 headers: after the 4-byte signature, the 20-byte file header, then the optional
# header, whose ImageBase is at 28 and CheckSum at 64.
_PE_SIGNATURE_SIZE = 4
_FILE_HEADER_SIZE = 20
_OPTIONAL_IMAGE_BASE = 28
_OPTIONAL_CHECKSUM = 64
_WORD = struct.Struct("<I")
SECTION_HEADER_SIZE = 40
_SECTION_HEADER = struct.Struct("<8sIIIIIIHHI")
assert _SECTION_HEADER.size == SECTION_HEADER_SIZE
SectionHeader = namedtuple("SectionHeader", "Name VirtualSize VirtualAddress SizeOfRawData PointerToRawData "
                                            "PointerToRelocations PointerToLinenumbers NumberOfRelocations "
                                            "NumberOfLinenumbers Characteristics")


class Pe32Image:
    """An IA-32 PE32 image stored as it runs. `data` is the image; its byte 0 is at RVA 0."""

    form = "PE32"
    section_type = EFI_SECTION_PE32
    first_rva = 0  # the RVA of the first stored byte

    def __init__(self, data):
        self.data = bytes(data)
        try:
            pe = pefile.PE(data=self.data, fast_load=True)
        except pefile.PEFormatError as error:
            raise PackagingError(f"not a PE image: {error}") from None
        header, optional = pe.FILE_HEADER, pe.OPTIONAL_HEADER
        if optional.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC:
            raise PackagingError(f"not a PE32 image: optional header magic 0x{optional.Magic:X}")
        if header.Machine != IMAGE_FILE_MACHINE_I386:
            raise PackagingError(f"not an IA-32 image: machine 0x{header.Machine:X}")
        self.image_base = optional.ImageBase
        self.section_alignment = optional.SectionAlignment
        self.size_of_image = optional.SizeOfImage
        self.size_of_headers = optional.SizeOfHeaders
        self.entry_point = optional.AddressOfEntryPoint
        self.base_of_code = optional.BaseOfCode
        self.subsystem = optional.Subsystem
        self.machine = header.Machine
        self.pe_checksum = optional.CheckSum
        self._optional_offset = pe.DOS_HEADER.e_lfanew + _PE_SIGNATURE_SIZE + _FILE_HEADER_SIZE
        self.section_headers_offset = self._optional_offset + header.SizeOfOptionalHeader
        if header.NumberOfSections == 0:
            raise in_place.refusal(self.form, "NO_SECTIONS", in_place=False)
        self.sections = self._section_table(header.NumberOfSections)
        directories = optional.DATA_DIRECTORY
        self.relocation_directory = _directory(directories, IMAGE_DIRECTORY_ENTRY_BASERELOC)
        self.debug_directory = _directory(directories, IMAGE_DIRECTORY_ENTRY_DEBUG)
        if header.Characteristics & IMAGE_FILE_RELOCS_STRIPPED or self.relocation_directory[1] == 0:
            raise PackagingError("the image has no base relocations, so it cannot be rebased")
        self.relocations = relocation_sites(self._directory_bytes(self.relocation_directory))

    def _section_table(self, count):
        """The section headers in table order, as the in-place loader reads them: pefile's own list is sorted by
        address and ends early at an all-zero header or a header with several faults."""
        if self.section_headers_offset + SECTION_HEADER_SIZE * count > len(self.data):
            raise PackagingError(f"the table of {count} sections runs past the 0x{len(self.data):X} bytes stored")
        return [SectionHeader._make(_SECTION_HEADER.unpack_from(self.data, self.section_headers_offset +
                                                                SECTION_HEADER_SIZE * index))
                for index in range(count)]

    def check_in_place(self):
        """Refuses an image that cannot execute where it is stored, with the in-place loader's reason."""
        headers_end = self.section_headers_offset + SECTION_HEADER_SIZE * len(self.sections)
        in_place.check_in_place(self.form, self.section_places(), headers_end, len(self.data), self.entry_point,
                                self.section_alignment, self.size_of_image)

    def section_places(self):
        return [in_place.SectionPlace(number, s.VirtualSize, s.VirtualAddress, s.SizeOfRawData,
                                      s.PointerToRawData, s.Characteristics)
                for number, s in enumerate(self.sections, 1)]

    def check_stored(self):
        """Refuses an image whose sections' stored bytes do not all lie in the file, as a loader that copies the
        image first needs. check_in_place() refuses such an image too, in its own order of rules."""
        for place in self.section_places():
            if place.raw_offset + place.raw_size > len(self.data):
                raise in_place.refusal(self.form, "SECTION_EXTENT", place.raw_offset, place.raw_offset + place.raw_size,
                                       place.number, in_place=False)

    def _directory_bytes(self, directory):
        """The directory's bytes, found through the section that stores its RVAs (the headers for RVAs
        below SizeOfHeaders)."""
        rva, size = directory
        offset = rva if rva + size <= self.size_of_headers else None
        for section in self.sections:
            if section.VirtualAddress <= rva and rva + size <= section.VirtualAddress + section.SizeOfRawData:
                offset = section.PointerToRawData + rva - section.VirtualAddress
        if offset is None or offset + size > len(self.data):
            raise PackagingError(f"directory at RVA 0x{rva:X} (0x{size:X} bytes) lies outside the image")
        return self.data[offset:offset + size]

    def rebased(self, image_base):
        """The same image with every relocated word and the ImageBase field moved to `image_base`. Only an
        image stored as it runs is rebased here, where a word's RVA is its place in the file."""
        self.check_in_place()
        lies_below_4gib("the image", image_base, self.size_of_image)
        data = bytearray(self.data)
        apply_relocations(data, self.relocations, image_base - self.image_base, self.first_rva)
        _WORD.pack_into(data, self._optional_offset + _OPTIONAL_IMAGE_BASE, image_base)
        if self.pe_checksum:  # a checksum that was set stays right
            checksum = pefile.PE(data=bytes(data), fast_load=True).generate_checksum()
            _WORD.pack_into(data, self._optional_offset + _OPTIONAL_CHECKSUM, checksum)
        return Pe32Image(data)


def _directory(directories, index):
    if len(directories) <= index:
        return (0, 0)
    return (directories[index].VirtualAddress, directories[index].Size)
