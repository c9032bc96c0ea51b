// What an image must be to execute in place from a firmware volume, and the words a refusal of each rule
// uses. The in-place loaders of this folder word their findings with these texts, and the packaging
// (Tools/Packaging/pi_packaging/in_place.py) reads this file and refuses an image with the same words
// before it is ever put into a volume. Plain #defines of one string or number only: the packaging
// parses them. In a text, %I is a section's number (from 1), %F the value found, %E the value expected
// or the limit passed (both written 0x..., upper-case hex).
#ifndef PLATFORM_PEIDISPATCHER_INPLACEIMAGERULES_H_
#define PLATFORM_PEIDISPATCHER_INPLACEIMAGERULES_H_

// Run in place, the bytes at an RVA are the bytes stored at that offset of the image.
#define IN_PLACE_RULE_IMAGE_SIZE "the image size is %F, more than the %E bytes stored"
#define IN_PLACE_RULE_SECTION_EXTENT "section %I (offsets %F to %E) lies outside the image's stored bytes"
#define IN_PLACE_RULE_SECTION_NOT_IN_PLACE "section %I is stored at offset %F but runs at %E: not stored as it runs"
#define IN_PLACE_RULE_SECTION_VIRTUAL_SIZE "section %I needs %F bytes in memory, more than the %E it stores"
#define IN_PLACE_RULE_ENTRY_POINT "the entry point %F lies in none of the image's sections"

// Flash is read-only where the image runs: nothing in it can be written, and nothing can be zero-filled.
// A section whose characteristics hold any of these bits (IMAGE_SCN_MEM_WRITE, IMAGE_SCN_CNT_UNINITIALIZED_DATA)
// is refused.
#define IN_PLACE_FORBIDDEN_SECTION_CHARACTERISTICS 0x80000080
#define IN_PLACE_RULE_SECTION_WRITABLE "section %I is writable or uninitialised (characteristics %F)"
#define IN_PLACE_RULE_SECTION_OVERLAP "section %I (offsets %F to %E) overlaps another section's stored bytes"
#define IN_PLACE_RULE_NO_SECTIONS "the image has no sections"
#define IN_PLACE_RULE_SECTION_ALIGNMENT "the section alignment is %F, not a power of two"

#endif  // PLATFORM_PEIDISPATCHER_INPLACEIMAGERULES_H_
