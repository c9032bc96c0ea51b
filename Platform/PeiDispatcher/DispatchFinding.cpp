// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "DispatchFinding.h"

#include "DependencyExpression.h"
#include "InPlaceImageRules.h"
#include "TextBuffer.h"

namespace {

// %A the subject's address, %G its GUID, %F found, %E expected or limit, %D detail (hex),
// %I detail (decimal), %N the name of the dependency opcode in Found.
const CHAR8 *const kSubjects[] = {
    "the firmware volume at %A",
    "the file %G at %A",
    "the PE32 image of file %G at %A",
    "the TE image of file %G at %A",
};
// The subject's value picks its wording by position, so the entries must stand in the order of the
// enumerators. The count is checked here, but two swapped entries would still compile and name the
// wrong subject.
static_assert(sizeof(kSubjects) / sizeof(kSubjects[0]) == DISPATCH_SUBJECT_TE_IMAGE + 1, "one per subject");

// Indexed by the fault's value, so a new fault needs its wording at the same position. The letters
// fit the argument order at the fault's SetFinding call: the file-size fault passes the size, the
// bytes left and the header size, which become %F, %E and %D. Changing one side alone makes the
// message state the wrong number.
const CHAR8 *const kFaults[] = {
    "the flash region holds %F bytes, fewer than the %E of a volume header",
    "the signature is %F, expected %E",
    "the header length is %F, not an even number of bytes from %D to the %E of flash",
    "the header checksum is %F, expected %E",
    "the header revision is %F, expected %E",
    "the file system is %G, not FFSv2",
    "the volume length is %F, more than the %E bytes of flash it lies in",
    "the volume length is %F, shorter than its %E-byte header",
    "the block map has no terminating entry within the %E-byte header",
    "the block map covers %F bytes, expected the volume length %E",
    "the block map's entry %I takes it to %F bytes, past the volume length %E",
    "the extended header at offset %F runs past the %E-byte volume",
    "the file header at offset %F runs past the volume's end at %E",
    "the header checksum is %F, expected %E",
    "the file size is %F, outside the %D to %E bytes left in the volume",
    "the state is %F, not data-valid: the file is not used",
    "the data checksum is %F, expected %E",
    "the data checksum is %F, expected %E for a file without a data checksum",
    "a second copy of the file at %E: a name is used once in a volume",
    "deleted (state %F)",
    "marked for update (state %F), and the copy at %E is data-valid: an update cut short",
    "the section at file offset %F has size %D, outside the file's %E bytes",
    "no PE32 or TE section",
    "more PEIMs than the %E this dispatcher holds",
    "the dependency expression has the unknown opcode %F at offset %E",
    "the dependency expression has %N at offset %E, which PEI does not know",
    "the dependency expression ends at byte %F without an END",
    "the dependency expression's %N at offset %E has no operand to take",
    "the dependency expression at offset %E holds more than the %F values this dispatcher evaluates",
    "the dependency expression leaves %F values at its END, expected 1",
    "the section holds %F bytes, fewer than the %E of the image's headers",
    "the DOS signature is %F, expected %E",
    "the PE header offset is %F, beyond the %E bytes stored",
    "the PE signature is %F, expected %E",
    "the machine is %F, expected %E",
    "the optional header is %F bytes, fewer than the %E a PE32 loader reads",
    "the optional-header magic is %F, expected %E",
    "the subsystem is %F, expected %E",
    "the image base is %F, expected %E",
    IN_PLACE_RULE_NO_SECTIONS,
    IN_PLACE_RULE_SECTION_ALIGNMENT,
    IN_PLACE_RULE_IMAGE_SIZE,
    "the table of %D sections runs past the %E bytes stored",
    IN_PLACE_RULE_SECTION_EXTENT,
    IN_PLACE_RULE_SECTION_NOT_IN_PLACE,
    IN_PLACE_RULE_SECTION_VIRTUAL_SIZE,
    IN_PLACE_RULE_SECTION_WRITABLE,
    IN_PLACE_RULE_SECTION_OVERLAP,
    IN_PLACE_RULE_ENTRY_POINT,
    "the TE signature is %F, expected %E",
    "the stripped size is %F, less than the TE header's %E",
    IN_PLACE_RULE_TE_STRIPPED_SIZE,
    "the image base is %F, expected %E for this place and the stripped size %D",
};
static_assert(sizeof(kFaults) / sizeof(kFaults[0]) == FINDING_COUNT, "one wording per fault");

// Copies the template one character at a time and replaces each percent-letter pair with a value
// from the finding. "the signature is %F, expected %E" thus yields its plain text with Found and
// Expected in hex. A doubled percent sign is no escape: it falls to the default case and prints
// nothing.
VOID AppendTemplate(TEXT_BUFFER *Buffer, const CHAR8 *Template, const DISPATCH_FINDING *Finding) {
  // The second element stays zero, so each single character reaches TextAppend as a terminated
  // string.
  CHAR8 Char[2] = {0, 0};
  for (const CHAR8 *Cursor = Template; *Cursor != '\0'; ++Cursor) {
    // A percent sign that ends the template is copied as it is. Taking it for a placeholder would
    // move the cursor onto the terminator, and the loop's own step would then carry it past the
    // end.
    if (*Cursor != '%' || Cursor[1] == '\0') {
      Char[0] = *Cursor;
      TextAppend(Buffer, Char);
      continue;
    }
    // The increment consumes the percent sign, and the loop's step then consumes the letter.
    switch (*++Cursor) {
      case 'A': TextAppendHex(Buffer, Finding->Address); break;
      case 'G': TextAppendGuid(Buffer, &Finding->Guid); break;
      case 'F': TextAppendHex(Buffer, Finding->Found); break;
      case 'E': TextAppendHex(Buffer, Finding->Expected); break;
      case 'D': TextAppendHex(Buffer, Finding->Detail); break;
      case 'I': TextAppendDecimal(Buffer, (UINT32)Finding->Detail); break;
      // Found holds the opcode here, so a wording with %N has to carry its offset in another
      // value, as the dependency faults do with %E.
      case 'N': TextAppend(Buffer, DepexOpcodeName((UINT8)Finding->Found)); break;
      default: break;
    }
  }
}

}  // namespace

// Returns FALSE in every case, so that a failed check can record its values and report failure in
// one return statement. Subject, Address and Guid are left as they were: whoever knows what is
// being checked sets them, before or after this call.
BOOLEAN SetFinding(DISPATCH_FINDING *Finding, DISPATCH_FAULT Fault, UINT64 Found, UINT64 Expected,
                   UINT64 Detail) {
  Finding->Fault = Fault;
  Finding->Found = Found;
  Finding->Expected = Expected;
  Finding->Detail = Detail;
  return FALSE;
}

// Joins the subject's wording, a colon and the fault's wording in the caller's buffer. Subject and
// Fault are used directly as table indexes, so both must hold valid enumerators before the call.
UINTN FormatDispatchFinding(const DISPATCH_FINDING *Finding, CHAR8 *Text, UINTN Capacity) {
  TEXT_BUFFER Buffer = TextBufferOf(Text, Capacity);
  AppendTemplate(&Buffer, kSubjects[Finding->Subject], Finding);
  TextAppend(&Buffer, ": ");
  // Both templates draw on the same finding. The file-system fault can use Guid for the file
  // system it found because the volume's subject wording takes no GUID.
  AppendTemplate(&Buffer, kFaults[Finding->Fault], Finding);
  return Buffer.Length;
}
