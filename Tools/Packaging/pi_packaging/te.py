# SPDX-License-Identifier: BSD-2-Clause-Patent
"""TE (terse executable) images: the PE32 image with its DOS, PE and optional headers replaced by a 40-byte
TE header; section headers and section data stay as they were.

- StrippedSize is the number of bytes removed from the start of the PE32 image (all headers before the
  section headers), so the byte at TE offset k is the PE32 byte at k + StrippedSize - 40.
- The TE header therefore lies at ImageBase + StrippedSize - 40: put there, every section runs at its linked
  address. Rebasing moves ImageBase and the relocated words by the same delta.
- Relocations whose word lay in the stripped headers no longer apply and are dropped.
TeImage(data) refuses a header with a wrong signature or a StrippedSize that does not fit the sections (the
in-place stripped-size rule); check_in_place() tries the in-place rules that follow it.
"""
import struct

from .address_space import lies_below_4gib
from . import in_place
from .errors import PackagingError
from .pe32 import IMAGE_FILE_MACHINE_I386
from .relocations import apply_relocations, relocation_blocks, relocation_sites
from .sections import EFI_SECTION_TE

TE_SIGNATURE = b"VZ"
# Signature, Machine, NumberOfSections, Subsystem, StrippedSize, AddressOfEntryPoint, BaseOfCode, ImageBase,
# then the relocation and debug directories (VirtualAddress, Size).
TE_HEADER = struct.Struct("<2sHBBHIIQIIII")
assert TE_HEADER.size == 40
TE_IMAGE_BASE_OFFSET = 16
SECTION_HEADER = struct.Struct("<8sIIIIIIHHI")  # Name, VirtualSize, VirtualAddress, SizeOfRawData, PointerToRawData...
assert SECTION_HEADER.size == 40
_MAX_SECTION_ALIGNMENT = 0x10000


class TeImage:
    """A checked TE image. `data` starts with the TE header, which lies at RVA `first_rva`."""

    form = "TE"
    section_type = EFI_SECTION_TE

    def __init__(self, data, section_alignment=None):
        self.data = bytes(data)
        if len(self.data) < TE_HEADER.size:
            raise PackagingError("too short for a TE header")
        (signature, self.machine, self.number_of_sections, self.subsystem, self.stripped_size, self.entry_point,
         self.base_of_code, self.image_base, reloc_rva, reloc_size, debug_rva,
         debug_size) = TE_HEADER.unpack_from(self.data)
        if signature != TE_SIGNATURE:
            raise PackagingError(f"not a TE image: signature {signature!r}")
        if self.machine != IMAGE_FILE_MACHINE_I386:
            raise PackagingError(f"not an IA-32 TE image: machine 0x{self.machine:X}")
        if self.stripped_size < TE_HEADER.size:
            raise PackagingError(f"TE StrippedSize 0x{self.stripped_size:X} is smaller than the TE header")
        if self.number_of_sections == 0:  # named as the in-place loader names it, before what follows from it
            raise in_place.refusal(self.form, "NO_SECTIONS", in_place=False)
        self.first_rva = self.stripped_size - TE_HEADER.size
        self.relocation_directory = (reloc_rva, reloc_size)
        self.debug_directory = (debug_rva, debug_size)
        self.sections = self._section_headers()
        self._check_stored_as_it_runs()
        self.section_alignment = section_alignment or self._alignment_of_sections()
        if reloc_size == 0:
            raise PackagingError("the TE image has no base relocations, so it cannot be rebased")
        self.relocations = relocation_sites(self._bytes_at(reloc_rva, reloc_size, "relocation directory"))

    def _section_headers(self):
        end = TE_HEADER.size + SECTION_HEADER.size * self.number_of_sections
        if end > len(self.data):
            raise PackagingError(f"TE image of 0x{len(self.data):X} bytes cannot hold {self.number_of_sections} "
                                 "section headers")
        return [SECTION_HEADER.unpack_from(self.data, TE_HEADER.size + SECTION_HEADER.size * i)
                for i in range(self.number_of_sections)]

    def _check_stored_as_it_runs(self):
        """The in-place stripped-size rule: the sections' stored bytes, from the section table's end on, end where
        the image does, which a wrong StrippedSize breaks. A section that stores nothing and needs nothing has no
        place to judge; one that lies in the headers is left to the in-place rules, in their order."""
        end = self.stripped_size + SECTION_HEADER.size * self.number_of_sections
        for _, virtual_size, _, raw_size, raw, *_ in self.sections:
            if virtual_size or raw_size:
                end = max(end, raw + raw_size)
        if end - self.first_rva != len(self.data):
            raise in_place.refusal(self.form, "TE_STRIPPED_SIZE", self.stripped_size, end - self.first_rva,
                                   in_place=False, detail=len(self.data))

    def check_in_place(self):
        """Refuses an image that cannot execute where it is stored, with the in-place loader's reason. In RVAs
        the section table starts at StrippedSize, and the stored bytes end len(data) past the TE header's RVA."""
        places = [in_place.SectionPlace(number, virtual_size, rva, raw_size, raw, characteristics)
                  for number, (_, virtual_size, rva, raw_size, raw, *_, characteristics) in enumerate(self.sections, 1)]
        in_place.check_in_place(self.form, places, self.stripped_size + SECTION_HEADER.size * self.number_of_sections,
                                self.first_rva + len(self.data), self.entry_point)

    def _alignment_of_sections(self):
        """The largest power of two that every section's address is a multiple of (the TE header keeps no
        section alignment)."""
        alignment = _MAX_SECTION_ALIGNMENT
        for section in self.sections:
            while section[2] % alignment:
                alignment //= 2
        return alignment

    def _bytes_at(self, rva, size, what):
        offset = rva - self.first_rva
        if offset < 0 or offset + size > len(self.data):
            raise PackagingError(f"TE {what} at RVA 0x{rva:X} lies outside the stored image")
        return self.data[offset:offset + size]

    def rebased(self, image_base):
        """The same image, its relocated words and ImageBase moved so that its base is `image_base`. Only an
        image stored as it runs is rebased here, where a word's RVA gives its place in the stored bytes."""
        self.check_in_place()
        # From its base (the address of RVA 0, which the TE header's ImageBase field holds) to its last byte.
        lies_below_4gib("the TE image", image_base, self.first_rva + len(self.data))
        data = bytearray(self.data)
        apply_relocations(data, self.relocations, image_base - self.image_base, self.first_rva)
        struct.pack_into("<Q", data, TE_IMAGE_BASE_OFFSET, image_base)
        return TeImage(data, self.section_alignment)

    @classmethod
    def from_pe32(cls, pe):
        """The TE form of a checked Pe32Image, which must be stored as it runs."""
        pe.check_in_place()
        stripped = pe.section_headers_offset
        if stripped is None or stripped > 0xFFFF or len(pe.sections) > 0xFF or pe.subsystem > 0xFF:
            raise PackagingError("the PE32 image's headers do not fit a TE header")
        reloc_rva, reloc_size = pe.relocation_directory
        if reloc_rva < stripped:
            raise PackagingError("the PE32 image's relocations lie in the headers a TE image strips")
        data = bytearray(pe.data[stripped - TE_HEADER.size:])
        kept = [rva for rva in pe.relocations if rva >= stripped]
        if len(kept) != len(pe.relocations):
            blocks = relocation_blocks(kept)
            if len(blocks) > reloc_size:
                raise PackagingError("the relocations that still apply do not fit the relocation directory")
            start = reloc_rva - (stripped - TE_HEADER.size)
            data[start:start + reloc_size] = blocks + bytes(reloc_size - len(blocks))
            reloc_size = len(blocks)
        TE_HEADER.pack_into(data, 0, TE_SIGNATURE, pe.machine, len(pe.sections), pe.subsystem, stripped,
                            pe.entry_point, pe.base_of_code, pe.image_base, reloc_rva, reloc_size,
                            *pe.debug_directory)
        return cls(data, pe.section_alignment)
