// SPDX-License-Identifier: BSD-2-Clause-Patent
// PI dependency-expression opcodes. A PEI expression may use PUSH, AND, OR, NOT, TRUE, FALSE and
// END; BEFORE, AFTER and SOR order DXE drivers and have no meaning in PEI.
#ifndef PLATFORM_PEIDISPATCHER_PIDEPENDENCYEXPRESSION_H_
#define PLATFORM_PEIDISPATCHER_PIDEPENDENCYEXPRESSION_H_

#define EFI_DEP_BEFORE 0x00u
#define EFI_DEP_AFTER 0x01u
#define EFI_DEP_PUSH 0x02u  // followed by the 16-byte GUID of a PPI
#define EFI_DEP_AND 0x03u
#define EFI_DEP_OR 0x04u
#define EFI_DEP_NOT 0x05u
#define EFI_DEP_TRUE 0x06u
#define EFI_DEP_FALSE 0x07u
#define EFI_DEP_END 0x08u
#define EFI_DEP_SOR 0x09u

#endif  // PLATFORM_PEIDISPATCHER_PIDEPENDENCYEXPRESSION_H_
