// SPDX-License-Identifier: BSD-2-Clause-Patent
// From the reset vector to C++: 16-bit real mode, a flat GDT, 32-bit protected mode, a stack in
// RAM, zeroed data, then StandInMain. Assembly only because C++ cannot do this part.
#include "Q35Layout.h"

#define STRINGIFY2(X) #X
#define STRINGIFY(X) STRINGIFY2(X)

__asm__(
    // The CPU starts 16 bytes below 4 GiB with CS base 0xFFFF0000.
    ".section .reset, \"ax\"\n"
    ".code16\n"
    ".globl ResetVector\n"
    "ResetVector:\n"
    "  cli\n"
    "  jmp Start16\n"  // the section ends short of 4 GiB: the linker cannot place an end there

    ".section .text.start16, \"ax\"\n"
    ".code16\n"
    "Start16:\n"
    "  cld\n"
    "  lgdtl %cs:GdtDescriptorOffset\n"  // set by the linker script: an offset within CS
    "  movl %cr0, %eax\n"
    "  orl $1, %eax\n"
    "  movl %eax, %cr0\n"
    "  ljmpl $0x08, $Start32\n"

    ".code32\n"
    "Start32:\n"
    "  movw $0x10, %ax\n"
    "  movw %ax, %ds\n"
    "  movw %ax, %es\n"
    "  movw %ax, %ss\n"
    "  movw %ax, %fs\n"
    "  movw %ax, %gs\n"
    "  movl $" STRINGIFY(Q35_MODULE_STACK_TOP) ", %esp\n"
    "  movl $__bss_start, %edi\n"
    "  movl $__bss_end, %ecx\n"
    "  subl %edi, %ecx\n"
    "  xorl %eax, %eax\n"
    "  rep stosb\n"
    "  call StandInMain\n"
    "1:\n"
    "  hlt\n"
    "  jmp 1b\n"

    // Flat 4 GiB code and data segments, accessed bits preset: the GDT lies in ROM.
    ".section .rodata.gdt, \"a\"\n"
    ".balign 8\n"
    "Gdt:\n"
    "  .quad 0\n"
    "  .quad 0x00CF9B000000FFFF\n"
    "  .quad 0x00CF93000000FFFF\n"
    "GdtEnd:\n"
    ".globl GdtDescriptor\n"
    "GdtDescriptor:\n"
    "  .word GdtEnd - Gdt - 1\n"
    "  .long Gdt\n"
    ".text\n");
