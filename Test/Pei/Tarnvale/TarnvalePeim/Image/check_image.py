# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Checks of the firmware image, each a CTest case: check_image.py CHECK IMAGE MAP BASE."""
import sys

import pefile

from pe_image import CALLER_ID_GUID, DEBUG_DATA_GUID, END_OF_PEI_GUID, ENTRY_NAME, FORMATS, SERVICE_OFFSETS, Image
from size_goals import PE32_IMAGE_GOAL

IMAGE_FILE_MACHINE_I386 = 0x14C
IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER = 11
ALLOWED_PORTS = {0x72, 0x73, 0xB2}
WRITABLE_INPUT_SECTIONS = (".data", ".bss")


def check_pe(image, base, problems):
    pe = image.pe
    oh = pe.OPTIONAL_HEADER
    expect = [
        ("PE32 magic", oh.Magic, 0x10B),
        ("machine", pe.FILE_HEADER.Machine, IMAGE_FILE_MACHINE_I386),
        ("subsystem", oh.Subsystem, IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER),
        ("image base", oh.ImageBase, base),
        ("entry point", oh.ImageBase + oh.AddressOfEntryPoint, image.map.address("TarnvaleInit")),
        ("section alignment", oh.SectionAlignment, 32),
        ("file alignment", oh.FileAlignment, 32),
        ("file size = image size", len(image.data), oh.SizeOfImage),
    ]
    for what, got, want in expect:
        if got != want:
            problems.append(f"{what}: 0x{got:X}, expected 0x{want:X}")
    for section in pe.sections:
        name = section.Name.rstrip(b"\0").decode()
        if section.Characteristics & pefile.SECTION_CHARACTERISTICS["IMAGE_SCN_MEM_WRITE"]:
            problems.append(f"section {name} is writable")
        if section.PointerToRawData != section.VirtualAddress:
            problems.append(f"section {name} lies at file 0x{section.PointerToRawData:X}, runs at 0x{section.VirtualAddress:X}")
        if section.Misc_VirtualSize > section.SizeOfRawData:
            problems.append(f"section {name} has {section.Misc_VirtualSize - section.SizeOfRawData} bytes not in the file")
    # Writable input sections are merged into the code section; the map shows whether any is filled.
    for name, _, size in image.map.contributions:
        if name in WRITABLE_INPUT_SECTIONS and size != 0:
            problems.append(f"{size} bytes of writable data ({name}) in the image")
    directories = oh.DATA_DIRECTORY
    for index in ("IMAGE_DIRECTORY_ENTRY_IMPORT", "IMAGE_DIRECTORY_ENTRY_IAT", "IMAGE_DIRECTORY_ENTRY_TLS",
                  "IMAGE_DIRECTORY_ENTRY_EXPORT", "IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT"):
        entry = directories[pefile.DIRECTORY_ENTRY[index]]
        if entry.Size != 0:
            problems.append(f"{index} is present")
    relocations = directories[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
    if relocations.Size == 0 or not any(s.Name.startswith(b".reloc") for s in pe.sections):
        problems.append("no base relocations")
    count = 0
    for block in getattr(pe, "DIRECTORY_ENTRY_BASERELOC", []):
        for entry in block.entries:
            if entry.type == pefile.RELOCATION_TYPE["IMAGE_REL_BASED_ABSOLUTE"]:
                continue  # padding
            count += 1
            if entry.type != pefile.RELOCATION_TYPE["IMAGE_REL_BASED_HIGHLOW"]:
                problems.append(f"relocation of type {entry.type} at RVA 0x{entry.rva:X}")
            if not 0 <= entry.rva <= oh.SizeOfImage - 4:
                problems.append(f"relocation at RVA 0x{entry.rva:X} outside the image")
                continue
            target = image.word_at(oh.ImageBase + entry.rva)
            if not oh.ImageBase <= target < oh.ImageBase + oh.SizeOfImage:
                problems.append(f"relocated word at RVA 0x{entry.rva:X} points outside the image: 0x{target:08X}")
    if count == 0:
        problems.append("relocation directory holds no relocations")
    return f"PE32 i386 subsystem 11, base 0x{oh.ImageBase:08X}, entry TarnvaleInit, {count} relocations inside the image"


def port_of(operands):
    """The port of an in/out instruction, or None when it is not an immediate."""
    for operand in operands.split(","):
        if operand.startswith("$"):
            return int(operand[1:], 16)
    return None


def check_ports(image, _base, problems):
    listing = image.instructions()
    port_io = [i for i in listing if i[1].rstrip("bwl") in ("in", "out", "ins", "outs")]
    apm_writes = []
    previous = {address: listing[index - 1] if index else None for index, (address, _, _) in enumerate(listing)}
    for address, mnemonic, operands in port_io:
        port = port_of(operands)
        where = f"0x{address:08X} in {image.function_at(address)}"
        if port is None:
            problems.append(f"{mnemonic} {operands} at {where}: port not fixed in the code")
            continue
        if port not in ALLOWED_PORTS:
            problems.append(f"{mnemonic} to port 0x{port:X} at {where}")
        if mnemonic.startswith("out") and port == 0xB2:
            apm_writes.append((address, mnemonic, operands))
    if len(apm_writes) != 1:
        problems.append(f"{len(apm_writes)} writes to port 0xB2, expected exactly one")
    for address, mnemonic, operands in apm_writes:
        if image.function_at(address) != "NonceRestoreEndOfPeiCallback":
            problems.append(f"write to 0xB2 in {image.function_at(address)}")
        if mnemonic != "out" or not operands.startswith("%al,"):
            problems.append(f"write to 0xB2 is not byte-wide: {mnemonic} {operands}")
        before = previous[address]
        if before is None or before[1] != "mov" or before[2] != "$0xfb,%al":
            problems.append(f"the byte written to 0xB2 is not loaded as 0xFB just before: {before}")
    ports = sorted({port_of(i[2]) for i in port_io if port_of(i[2]) is not None})
    return (f"{len(port_io)} port instructions, ports {', '.join(f'0x{p:X}' for p in ports)}; "
            "one byte write of 0xFB to 0xB2, in NonceRestoreEndOfPeiCallback")


def check_constants(image, _base, problems):
    for text in FORMATS + [ENTRY_NAME]:
        if image.data.count(text) != 1:
            problems.append(f"{text!r} appears {image.data.count(text)} times")
    guids = {"gEfiPeiEndOfPeiPhasePpiGuid": END_OF_PEI_GUID, "gEfiStatusCodeDataTypeDebugGuid": DEBUG_DATA_GUID,
             "gTarnvalePeimCallerIdGuid": CALLER_ID_GUID}
    for name, want in guids.items():
        got = image.bytes_at(image.map.address(name), 16)
        if got != want:
            problems.append(f"{name} holds {got.hex()}, expected {want.hex()}")
    descriptor = image.map.address("NonceRestoreNotifyDescriptor")
    fields = [image.word_at(descriptor + 4 * i) for i in range(3)]
    want = [0x80000020, image.map.address("gEfiPeiEndOfPeiPhasePpiGuid"),
            image.map.address("NonceRestoreEndOfPeiCallback")]
    for field, got, expected in zip(("Flags", "Guid", "Notify"), fields, want):
        if got != expected:
            problems.append(f"NonceRestoreNotifyDescriptor.{field} = 0x{got:08X}, expected 0x{expected:08X}")
    for name, want_port in (("CmosIndexPort", 0x72), ("CmosDataPort", 0x73)):
        got = image.bytes_at(image.map.address(name), 1)[0]
        if got != want_port:
            problems.append(f"{name} = 0x{got:02X}")
    return (f"formats, \"TarnvaleInit\", the three GUIDs in PI byte order; descriptor at 0x{descriptor:08X} = "
            f"{{0x{fields[0]:08X}, 0x{fields[1]:08X}, 0x{fields[2]:08X}}}")


def check_calls(image, _base, problems):
    """Every call lands on one of the module's own functions or on one of its three PEI services:
    no library routine (memcpy, memset, stack probes) was slipped in by the compiler."""
    starts = {start: name for start, _, name in image.functions()}
    direct = indirect = 0
    for address, mnemonic, operands in image.instructions():
        if not mnemonic.startswith(("call", "jmp")):
            continue
        where = f"0x{address:08X} in {image.function_at(address)}"
        if operands.startswith("*"):
            offset = operands[1:].split("(")[0]
            if mnemonic.startswith("call") and offset.startswith("0x") and int(offset, 16) in SERVICE_OFFSETS:
                indirect += 1
            else:
                problems.append(f"indirect {mnemonic} {operands} at {where}")
            continue
        target = int(operands.split()[0], 16)
        if mnemonic.startswith("call"):
            direct += 1
            if target not in starts:
                problems.append(f"call to 0x{target:08X} at {where}: not a function of the module")
        elif not image.code_first <= target < image.code_last:
            problems.append(f"jump out of the code to 0x{target:08X} at {where}")
    for name in image.map.symbols:
        if name.lstrip("_") in ("memcpy", "memset", "memmove", "memcmp", "chkstk", "alloca_probe"):
            problems.append(f"library symbol {name} is linked in")
    return f"{direct} direct calls, all to the module's functions; {indirect} calls through PEI services"


def check_budget(image, _base, problems):
    size = len(image.data)
    if size > PE32_IMAGE_GOAL:
        problems.append(f"image is {size} bytes, over the {PE32_IMAGE_GOAL:,}-byte budget")
    return f"{size} bytes, {PE32_IMAGE_GOAL - size} under the {PE32_IMAGE_GOAL:,}-byte budget"


CHECKS = {"pe": check_pe, "ports": check_ports, "calls": check_calls, "constants": check_constants,
          "budget": check_budget}


def main():
    check, image_path, map_path, base = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4], 0)
    problems = []
    image = Image(image_path, map_path, base)
    summary = CHECKS[check](image, base, problems)
    for problem in problems:
        print(f"FAIL {check}: {problem}")
    print(f"{check}: {'ok' if not problems else 'FAILED'}: {summary}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
