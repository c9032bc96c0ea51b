// SPDX-License-Identifier: BSD-2-Clause-Patent
// What an image must be to execute in place from a firmware volume, and the words a refusal of each rule
// uses. The in-place loaders of this folder word their findings with these texts, and the packaging
// (Tools/Packaging/pi_packaging/in_place.py) reads this file and refuses an image with the same words
// before it is ever put into a volume. Plain #defines of one string or number only: the packaging
// parses them. In a text, %I is a section's number (from 1), %F the value found, %E the value expected
// or the limit passed, %D a third value (all three written 0x..., upper-case hex).
//
// Both try the rules in the order they are listed here, so an image that breaks several is named for the
// same one by both. The section alignment and image size rules are PE32's only (a TE header keeps
// neither), the stripped-size rule TE's only. A section that stores nothing and needs nothing in memory
// (both sizes 0) has nothing to place: the per-section rules, the overlap rule and the stripped-size rule
// leave it out, and it holds no entry point. The per-section rules are tried section by section, in table
// order, all four for one section before the next. Offsets are RVAs, which are the stored offsets once a
// section is stored as it runs. The loaders' own checks of the headers' format and of the image base stand
// around these; the packaging, which rebases every image for its place, has its own.
#ifndef PLATFORM_PEIDISPATCHER_INPLACEIMAGERULES_H_
#define PLATFORM_PEIDISPATCHER_INPLACEIMAGERULES_H_

#define IN_PLACE_RULE_NO_SECTIONS "the image has no sections"
#define IN_PLACE_RULE_SECTION_ALIGNMENT "the section alignment is %F, not a power of two"
// Run in place, the bytes at an RVA are the bytes stored at that offset of the image.
#define IN_PLACE_RULE_IMAGE_SIZE "the image size is %F, more than the %E bytes stored"
// TE keeps no image size: the stripped size alone ties the section table's RVAs to the stored bytes, so the
// stored bytes of the sections (from the table's end on) must end where the image's do. %E: where the sections
// end, %D: where the stored bytes end, both as offsets from the TE header.
#define IN_PLACE_RULE_TE_STRIPPED_SIZE "StrippedSize %F does not fit: the sections end at %E, the stored bytes at %D"

// Per section.
#define IN_PLACE_RULE_SECTION_NOT_IN_PLACE "section %I is stored at offset %F but runs at %E: not stored as it runs"
#define IN_PLACE_RULE_SECTION_VIRTUAL_SIZE "section %I needs %F bytes in memory, more than the %E it stores"
// After the section table and before the end of the stored bytes.
#define IN_PLACE_RULE_SECTION_EXTENT "section %I (offsets %F to %E) lies outside the image's stored bytes"
// Flash is read-only where the image runs: nothing in it can be written, and nothing can be zero-filled.
// A section whose characteristics hold any of these bits (IMAGE_SCN_MEM_WRITE, IMAGE_SCN_CNT_UNINITIALIZED_DATA)
// is refused.
#define IN_PLACE_FORBIDDEN_SECTION_CHARACTERISTICS 0x80000080
#define IN_PLACE_RULE_SECTION_WRITABLE "section %I is writable or uninitialised (characteristics %F)"

// Taken in RVA order (equal RVAs in table order), the first section that begins before the end of one
// taken before it is named.
#define IN_PLACE_RULE_SECTION_OVERLAP "section %I (offsets %F to %E) overlaps another section's stored bytes"
#define IN_PLACE_RULE_ENTRY_POINT "the entry point %F lies in none of the image's sections"

#endif  // PLATFORM_PEIDISPATCHER_INPLACEIMAGERULES_H_
