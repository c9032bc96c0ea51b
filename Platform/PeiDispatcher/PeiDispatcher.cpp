// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "PeiDispatcher.h"

#include "DependencyExpression.h"
#include "FileCopies.h"
#include "FileSection.h"
#include "PiFirmwareFile.h"

namespace {

// Works in two stages that share one Walk: the file walk fills Peims with the candidates that
// passed their checks, then dispatch passes run those whose dependencies hold. The stages must
// keep this order, so that every candidate has been vetted before the first PEIM runs. Each
// counter is raised together with a call of its hook, so the returned counts match what the hooks
// were told. Candidates point into the volume's bytes, which must stay readable until the last
// hook returns.
struct Walk {
  const FIRMWARE_VOLUME *Volume;
  const PPI_DATABASE *Ppis;
  const PEI_DISPATCH_HOOKS *Hooks;
  PEI_DISPATCH_COUNTS Counts;
  PEIM_CANDIDATE Peims[PEI_DISPATCH_CAPACITY];
  UINT32 PeimCount;
};

// Returns FALSE so that a failing check can count, report and fail in one return statement.
BOOLEAN Refuse(Walk *State, const DISPATCH_FINDING *Finding) {
  ++State->Counts.Refused;
  State->Hooks->Refused(State->Hooks->Context, Finding);
  return FALSE;
}

VOID PassOver(Walk *State, const DISPATCH_FINDING *Finding) {
  ++State->Counts.PassedOver;
  State->Hooks->PassedOver(State->Hooks->Context, Finding);
}

// Names the file by its header address and GUID, so that the checks need to add only the fault and
// its values.
DISPATCH_FINDING FileFinding(const Walk *State, const FFS_FILE *File) {
  DISPATCH_FINDING Finding = {};
  Finding.Subject = DISPATCH_SUBJECT_FILE;
  Finding.Address = State->Volume->Address + File->Offset;
  Finding.Guid = File->Name;
  return Finding;
}

// A combined file holds a PEIM beside a DXE driver, so it is a candidate too.
BOOLEAN IsPeimType(UINT8 Type) {
  return Type == EFI_FV_FILETYPE_PEIM || Type == EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER;
}

// The dependency section, if any, must hold a well-formed expression.
BOOLEAN ReadDependency(Walk *State, PEIM_CANDIDATE *Peim, DISPATCH_FINDING *Finding) {
  const UINT8 DepexType = EFI_SECTION_PEI_DEPEX;
  FILE_SECTION Section;
  const SECTION_SEARCH Search = FindFileSection(State->Volume, &Peim->File, &DepexType, 1, &Section, Finding);
  if (Search == SECTION_FAULT) {
    return Refuse(State, Finding);
  }
  Peim->Depex = Search == SECTION_FOUND ? State->Volume->Bytes + Section.Offset : nullptr;
  Peim->DepexLength = Search == SECTION_FOUND ? Section.Length : 0;
  // Evaluated here only to refuse a malformed expression. A false one is kept, because PPIs
  // installed during dispatch can still make it true.
  if (Peim->Depex != nullptr &&
      EvaluateDependencyExpression(Peim->Depex, Peim->DepexLength, State->Ppis, Finding) == DEPEX_MALFORMED) {
    return Refuse(State, Finding);
  }
  return TRUE;
}

BOOLEAN LoadImage(Walk *State, PEIM_CANDIDATE *Peim, DISPATCH_FINDING *Finding) {
  const UINT8 ImageTypes[] = {EFI_SECTION_PE32, EFI_SECTION_TE};
  FILE_SECTION Section;
  const SECTION_SEARCH Search = FindFileSection(State->Volume, &Peim->File, ImageTypes, 2, &Section, Finding);
  if (Search != SECTION_FOUND) {
    // Unlike a missing dependency section, a missing image section is a fault, so the finding is
    // filled in here; after SECTION_FAULT the finding is reported as the search left it.
    if (Search == SECTION_ABSENT) {
      SetFinding(Finding, FINDING_NO_IMAGE_SECTION, 0, 0);
    }
    return Refuse(State, Finding);
  }
  const UINT8 *Bytes = State->Volume->Bytes + Section.Offset;
  const UINT32 Address = State->Volume->Address + Section.Offset;
  const BOOLEAN Te = Section.Type == EFI_SECTION_TE;
  // From here on a fault concerns the image, not the file. The loaders set only the fault's
  // values, so subject and address must be in place before either is called; the file's GUID
  // stays.
  Finding->Subject = Te ? DISPATCH_SUBJECT_TE_IMAGE : DISPATCH_SUBJECT_PE32_IMAGE;
  Finding->Address = Address;
  const BOOLEAN Loaded = Te ? CheckTeImage(Bytes, Address, Section.Length, &Peim->Image, Finding)
                            : CheckPe32Image(Bytes, Address, Section.Length, &Peim->Image, Finding);
  return Loaded ? TRUE : Refuse(State, Finding);
}

// A PEIM file that passes every check becomes a candidate for dispatch.
VOID ConsiderFile(Walk *State, const FFS_FILE *File) {
  PEIM_CANDIDATE Peim = {};
  Peim.File = *File;
  Peim.Address = State->Volume->Address + File->Offset;
  DISPATCH_FINDING Finding = FileFinding(State, File);
  if (!CheckFileState(File, &Finding) || !CheckFileData(State->Volume, File, &Finding)) {
    Refuse(State, &Finding);
    return;
  }
  // Both helpers have already reported their refusal; another Refuse here would count the file
  // twice.
  if (!ReadDependency(State, &Peim, &Finding) || !LoadImage(State, &Peim, &Finding)) {
    return;
  }
  // Tested after the other checks, so a faulty file is named for its own fault and only a sound
  // ninth PEIM is one too many. LoadImage turned the finding to the image, so it is turned back to
  // the file.
  if (State->PeimCount == PEI_DISPATCH_CAPACITY) {
    Finding.Subject = DISPATCH_SUBJECT_FILE;
    Finding.Address = Peim.Address;
    SetFinding(&Finding, FINDING_TOO_MANY_PEIMS, 0, PEI_DISPATCH_CAPACITY);
    Refuse(State, &Finding);
    return;
  }
  State->Peims[State->PeimCount++] = Peim;
}

// FALSE when the file is left alone: deleted, an update's old copy, or a second copy of its name.
// A deleted file's header must still be sound, since the walk steps over it by the size it gives; its
// data, sections and type no longer matter and are not read, so a damaged deleted file is passed over.
BOOLEAN OnlyCopyInUse(Walk *State, const FFS_FILE *File) {
  const UINT8 Stage = FileState(File);
  DISPATCH_FINDING Finding = FileFinding(State, File);
  if (Stage == EFI_FILE_DELETED) {
    SetFinding(&Finding, FINDING_FILE_DELETED, File->State, 0);
    PassOver(State, &Finding);
    return FALSE;
  }
  if (!FileStateUsable(Stage)) {
    return TRUE;  // no copy of anything; a PEIM's state is refused with its other checks
  }
  // Receives the other copy's offset in the volume, which is reported as an address: offset 0x2000
  // in a volume at 0xFFF00000 gives 0xFFF02000.
  UINT32 Other = 0;
  const FILE_COPY Copy = ClassifyFileCopy(State->Volume, File, &Other);
  if (Copy == FILE_COPY_FIRST) {
    return TRUE;
  }
  const UINT32 OtherAddress = State->Volume->Address + Other;
  if (Copy == FILE_COPY_SUPERSEDED) {
    SetFinding(&Finding, FINDING_FILE_SUPERSEDED, File->State, OtherAddress);
    PassOver(State, &Finding);
    return FALSE;
  }
  SetFinding(&Finding, FINDING_FILE_DUPLICATE, 0, OtherAddress);
  return Refuse(State, &Finding);
}

VOID FindPeims(Walk *State) {
  UINT32 Cursor = State->Volume->FirstFileOffset;
  FFS_FILE File;
  DISPATCH_FINDING Finding = {};
  for (;;) {
    const FILE_WALK Step = NextFirmwareFile(State->Volume, &Cursor, &File, &Finding);
    if (Step == FILE_WALK_END) {
      return;
    }
    if (Step == FILE_WALK_FAULT) {
      Refuse(State, &Finding);  // what follows a broken header cannot be found
      return;
    }
    // Pad files drop out before the copy check, since they commonly share one name. The type is
    // tested last, so deleted, superseded and duplicate files that are not PEIMs are reported as
    // well.
    if (File.Type != EFI_FV_FILETYPE_FFS_PAD && OnlyCopyInUse(State, &File) && IsPeimType(File.Type)) {
      ConsiderFile(State, &File);
    }
  }
}

// The finding is dropped because malformed expressions were refused before their files became
// candidates.
BOOLEAN Satisfied(const Walk *State, const PEIM_CANDIDATE *Peim) {
  DISPATCH_FINDING Unused = {};
  return Peim->Depex == nullptr ||
         EvaluateDependencyExpression(Peim->Depex, Peim->DepexLength, State->Ppis, &Unused) == DEPEX_SATISFIED;
}

}  // namespace

PEI_DISPATCH_COUNTS DispatchFirmwareVolume(const FLASH_REGION *Flash, PPI_DATABASE *Ppis,
                                           const PEI_DISPATCH_HOOKS *Hooks) {
  FIRMWARE_VOLUME Volume;
  Walk State = {};
  State.Volume = &Volume;
  State.Ppis = Ppis;
  State.Hooks = Hooks;
  DISPATCH_FINDING Finding = {};
  if (!OpenFirmwareVolume(Flash, &Volume, &Finding)) {
    Refuse(&State, &Finding);
    return State.Counts;
  }
  FindPeims(&State);
  // A PEIM can satisfy a later one within the same pass, but an earlier one only in the next. If
  // the first candidate waits for a PPI of the second, pass one runs the second, pass two the
  // first, and pass three runs nothing and ends the loop. Every pass but the last marks at least
  // one candidate, so eight candidates take at most nine passes.
  for (BOOLEAN Progress = TRUE; Progress;) {
    Progress = FALSE;
    for (UINT32 Index = 0; Index < State.PeimCount; ++Index) {
      PEIM_CANDIDATE *Peim = &State.Peims[Index];
      if (!Peim->Dispatched && Satisfied(&State, Peim)) {
        // Marked before the hook runs, so the hook sees the candidate as dispatched and no later
        // pass runs it again.
        Peim->Dispatched = TRUE;
        ++State.Counts.Dispatched;
        Hooks->Dispatch(Hooks->Context, Peim);
        Progress = TRUE;
      }
    }
  }
  for (UINT32 Index = 0; Index < State.PeimCount; ++Index) {
    if (!State.Peims[Index].Dispatched) {
      ++State.Counts.Unsatisfied;
      Hooks->Unsatisfied(Hooks->Context, &State.Peims[Index]);
    }
  }
  return State.Counts;
}
