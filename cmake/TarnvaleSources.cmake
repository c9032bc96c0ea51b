# SPDX-License-Identifier: BSD-2-Clause-Patent
# The module's sources, named once for every build that compiles them (host suites, firmware image).
set(TARNVALE_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

set(TARNVALE_PEIM_SOURCES
  ${TARNVALE_ROOT}/Pei/Tarnvale/TarnvalePeim/TarnvaleInit.cpp
  ${TARNVALE_ROOT}/Pei/Tarnvale/TarnvalePeim/NonceRestoreEndOfPeiCallback.cpp
  ${TARNVALE_ROOT}/Pei/Tarnvale/TarnvalePeim/NonceRestoreNotifyDescriptor.cpp)
set(TARNVALE_DEBUG_MESSAGES_SOURCES
  ${TARNVALE_ROOT}/Library/DebugMessages/CmosDebugSettings.cpp
  ${TARNVALE_ROOT}/Library/DebugMessages/DebugLevelEnabled.cpp
  ${TARNVALE_ROOT}/Library/DebugMessages/DebugMessage.cpp
  ${TARNVALE_ROOT}/Library/DebugMessages/SendDebugRecord.cpp)
set(TARNVALE_MEMORY_SOURCES
  ${TARNVALE_ROOT}/Library/StatusCodeReport/CopyMemory.cpp
  ${TARNVALE_ROOT}/Library/StatusCodeReport/ZeroMemory.cpp)
set(TARNVALE_STATUS_CODE_SOURCES
  ${TARNVALE_ROOT}/Library/StatusCodeReport/StatusCodeGuids.cpp
  ${TARNVALE_ROOT}/Library/StatusCodeReport/ReportDebugStatusCode.cpp
  ${TARNVALE_ROOT}/Library/StatusCodeReport/DispatchStatusCode.cpp)
# The whole folder: the status-code reporting and the memory helpers it owns.
set(TARNVALE_STATUS_CODE_REPORT_SOURCES ${TARNVALE_MEMORY_SOURCES} ${TARNVALE_STATUS_CODE_SOURCES})
set(TARNVALE_PEI_SERVICES_TABLE_POINTER_SOURCES
  ${TARNVALE_ROOT}/Library/PeiServicesTablePointer/PeiServicesFromIdt.cpp)
set(TARNVALE_IA32_PLATFORM_ACCESS_SOURCES
  ${TARNVALE_ROOT}/Library/PlatformAccess/Ia32PlatformAccess.cpp)
# Word and dword ports, for the platform programs only: the module's image never holds them.
set(TARNVALE_IA32_PLATFORM_ACCESS_WIDE_SOURCES
  ${TARNVALE_ROOT}/Library/PlatformAccess/Ia32PlatformAccessWide.cpp)
# What Include/PlatformAccess.h declares: every platform defines these, so a module library leaves
# them to the final link, which names the platform.
set(TARNVALE_PLATFORM_ACCESS_SYMBOLS IoRead8 IoWrite8 ReadIdtr)
# The nonce-restore SMM driver. Its logic, entry point included, reaches the machine only through the
# platform-access and nonce-hardware seams, so the host suites build it too; the console is a build setting
# (TARNVALE_SMM_CONSOLE: one file per setting); the nonce hardware's IA-32 steps are for the image only.
set(TARNVALE_NONCE_RESTORE_SMM_LOGIC_SOURCES
  ${TARNVALE_ROOT}/Platform/Ovmf/NonceRestoreSmm/NonceRestoreSmmEntry.cpp
  ${TARNVALE_ROOT}/Platform/Ovmf/NonceRestoreSmm/NonceRestoreSetup.cpp
  ${TARNVALE_ROOT}/Platform/Ovmf/NonceRestoreSmm/NonceRestoreHandler.cpp
  ${TARNVALE_ROOT}/Platform/Ovmf/NonceRestoreSmm/NonceSource.cpp
  ${TARNVALE_ROOT}/Platform/Ovmf/NonceRestoreSmm/ApmCommand.cpp
  ${TARNVALE_ROOT}/Platform/Ovmf/NonceRestoreSmm/WakeStatus.cpp
  ${TARNVALE_ROOT}/Platform/Ovmf/NonceRestoreSmm/LpcBridge.cpp
  ${TARNVALE_ROOT}/Platform/Ovmf/NonceRestoreSmm/SmramMap.cpp
  ${TARNVALE_ROOT}/Platform/Ovmf/NonceRestoreSmm/FingerprintText.cpp)
set(TARNVALE_NONCE_RESTORE_SMM_CONSOLE_SETTINGS debugcon none)
set(TARNVALE_NONCE_RESTORE_SMM_CONSOLE_debugcon ${TARNVALE_ROOT}/Platform/Ovmf/NonceRestoreSmm/SmmConsoleDebugcon.cpp)
set(TARNVALE_NONCE_RESTORE_SMM_CONSOLE_none ${TARNVALE_ROOT}/Platform/Ovmf/NonceRestoreSmm/SmmConsoleNone.cpp)
set(TARNVALE_NONCE_RESTORE_SMM_IA32_SOURCES ${TARNVALE_ROOT}/Platform/Ovmf/NonceRestoreSmm/Ia32NonceHardware.cpp)
# What the host suites build: the logic with the emulator's console, whose lines they read.
set(TARNVALE_NONCE_RESTORE_SMM_SOURCES ${TARNVALE_NONCE_RESTORE_SMM_LOGIC_SOURCES}
  ${TARNVALE_NONCE_RESTORE_SMM_CONSOLE_debugcon})
# Every source of the driver, for static analysis.
set(TARNVALE_NONCE_RESTORE_SMM_ALL_SOURCES ${TARNVALE_NONCE_RESTORE_SMM_LOGIC_SOURCES}
  ${TARNVALE_NONCE_RESTORE_SMM_CONSOLE_debugcon} ${TARNVALE_NONCE_RESTORE_SMM_CONSOLE_none}
  ${TARNVALE_NONCE_RESTORE_SMM_IA32_SOURCES})
set(TARNVALE_STATUS_CODE_LISTENER_SOURCES
  ${TARNVALE_ROOT}/Platform/StatusCodeListener/DebugRecordRenderer.cpp
  ${TARNVALE_ROOT}/Platform/StatusCodeListener/DebugStatusCodeCheck.cpp)
set(TARNVALE_PEI_DISPATCHER_SOURCES
  ${TARNVALE_ROOT}/Platform/PeiDispatcher/DependencyExpression.cpp
  ${TARNVALE_ROOT}/Platform/PeiDispatcher/DispatchFinding.cpp
  ${TARNVALE_ROOT}/Platform/PeiDispatcher/FileCopies.cpp
  ${TARNVALE_ROOT}/Platform/PeiDispatcher/FileSection.cpp
  ${TARNVALE_ROOT}/Platform/PeiDispatcher/FirmwareFile.cpp
  ${TARNVALE_ROOT}/Platform/PeiDispatcher/FirmwareVolume.cpp
  ${TARNVALE_ROOT}/Platform/PeiDispatcher/ImageSectionTable.cpp
  ${TARNVALE_ROOT}/Platform/PeiDispatcher/Pe32Image.cpp
  ${TARNVALE_ROOT}/Platform/PeiDispatcher/PeiDispatcher.cpp
  ${TARNVALE_ROOT}/Platform/PeiDispatcher/PpiDatabase.cpp
  ${TARNVALE_ROOT}/Platform/PeiDispatcher/TeImage.cpp
  ${TARNVALE_ROOT}/Platform/PeiDispatcher/TextBuffer.cpp
  ${TARNVALE_ROOT}/Platform/PeiDispatcher/UnsatisfiedPeim.cpp)

set(TARNVALE_INCLUDE_DIRS ${TARNVALE_ROOT}/Include ${TARNVALE_ROOT}/Pei/Tarnvale/TarnvalePeim)

# Module code: freestanding C++20, no exceptions, RTTI or static guards, warnings as errors.
set(TARNVALE_MODULE_FLAGS -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror)
