/* SPDX-License-Identifier: BSD-2-Clause-Patent */
/* The stand-in runs from the ROM's top 64 KiB; only its zeroed data lives in RAM. */
ENTRY(ResetVector)

SECTIONS
{
  . = 0xFFFF0000;
  .text : { *(.text.start16) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  /* The ROM is read-only: initialised writable data would silently not work. */
  .data : { *(.data .data.*) }
  ASSERT(SIZEOF(.data) == 0, "the stand-in must not have initialised writable data")
  /* The 8 bytes at Q35_FLASH_MAP_ADDRESS stay zero here: make_rom.py writes the flash map there. */
  ASSERT(. <= 0xFFFFFFE0, "the stand-in's code would cover the flash map")
  . = 0xFFFFFFF0;
  .reset : { KEEP(*(.reset)) }

  .bss 0x10000 (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    __bss_end = .;
  }
  ASSERT(__bss_end <= 0x30000, "stand-in data would reach SMRAM")

  /* Real mode reaches the GDT descriptor through CS (base 0xFFFF0000) by its 16-bit offset. */
  GdtDescriptorOffset = GdtDescriptor - 0xFFFF0000;

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.got*) *(.rel*) }
}
