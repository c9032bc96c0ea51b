# SPDX-License-Identifier: BSD-2-Clause-Patent
# The module as an IA-32 PE32 firmware image (subsystem 11), linked to execute in place.
set(TARNVALE_IMAGE_BASE "0xFFFE0000" CACHE STRING
  "Flash address the image executes in place at (its PE image base)")

# The project's version in the PE headers of every image linked here (MajorImageVersion.MinorImageVersion: a PE
# header has no room for the patch number, which the firmware files' version sections carry).
set(TARNVALE_PE_VERSION_OPTION /version:${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})

# Everything the image holds: the module folders and the IA-32 primitives, nothing of Platform/.
add_library(tarnvale_image_objects OBJECT
  ${TARNVALE_PEIM_SOURCES}
  ${TARNVALE_DEBUG_MESSAGES_SOURCES}
  ${TARNVALE_STATUS_CODE_REPORT_SOURCES}
  ${TARNVALE_PEI_SERVICES_TABLE_POINTER_SOURCES}
  ${TARNVALE_IA32_PLATFORM_ACCESS_SOURCES})
target_include_directories(tarnvale_image_objects PRIVATE ${TARNVALE_INCLUDE_DIRS})
target_compile_options(tarnvale_image_objects PRIVATE
  ${TARNVALE_MODULE_FLAGS}
  -fno-builtin            # no library calls invented for loops or copies
  -fno-stack-protector
  -march=i686 -mno-mmx -mno-sse  # pre-memory PEI: no SIMD state is set up
  -Oz -fno-jump-tables    # size first; jump tables would cost relocations too
  -flto)                  # lets the port primitives inline with their constant ports

# Every name the map must show, kept as a link root so whole-program optimisation keeps it.
set(TARNVALE_IMAGE_SYMBOLS
  TarnvaleInit NonceRestoreEndOfPeiCallback NonceRestoreNotifyDescriptor
  DebugLevelEnabled ReadCmosDebugMode ReadCmosDebugMask DebugMessage SendDebugRecord
  ReportDebugStatusCode DispatchStatusCode CopyMemory PeiServicesFromIdt
  CmosIndexPort CmosDataPort
  gEfiPeiEndOfPeiPhasePpiGuid gEfiStatusCodeDataTypeDebugGuid gTarnvalePeimCallerIdGuid)
set(TARNVALE_IMAGE_INCLUDES)
foreach(Symbol IN LISTS TARNVALE_IMAGE_SYMBOLS)
  list(APPEND TARNVALE_IMAGE_INCLUDES "/include:_${Symbol}")  # cdecl names carry a leading '_'
endforeach()

# Links the image objects at Base into Name.efi and Name.map in the build folder. Base is an address, or
# @FILE: a response file, written by an earlier build step, that holds the /base: option.
function(tarnvale_link_image Name Base)
  set(Image ${CMAKE_BINARY_DIR}/${Name}.efi)
  set(Map ${CMAKE_BINARY_DIR}/${Name}.map)
  set(BaseOption /base:${Base})
  set(BaseFile)
  if(Base MATCHES "^@(.+)$")
    set(BaseOption ${Base})
    set(BaseFile ${CMAKE_MATCH_1})
  endif()
  add_custom_command(
    OUTPUT ${Image} ${Map}
    COMMAND ${TARNVALE_LLD_LINK}
      /subsystem:efi_boot_service_driver /entry:TarnvaleInit
      ${BaseOption} /align:32 /filealign:32  # stored as it runs, in place
      # /driver only vouches to lld-link for the small /align (it warns without it): the image it writes
      # is byte for byte the same, the subsystem and entry point being given.
      /driver
      /merge:.rdata=.text   # one read-only section: code and its constant data
      # The compiler emits an empty .data; merged, it costs no section header (the checks see
      # that nothing lands in it).
      /merge:.data=.text
      /nodefaultlib /timestamp:0  # reproducible: no link time in the header
      ${TARNVALE_PE_VERSION_OPTION}
      ${TARNVALE_IMAGE_INCLUDES}
      /map:${Map} /out:${Image}
      $<TARGET_OBJECTS:tarnvale_image_objects>
    DEPENDS tarnvale_image_objects $<TARGET_OBJECTS:tarnvale_image_objects> ${BaseFile}
    COMMAND_EXPAND_LISTS
    COMMENT "Linking the PE32 image ${Name}.efi at ${Base}")
  add_custom_target(${Name} ALL DEPENDS ${Image})
endfunction()

set(TARNVALE_IMAGE ${CMAKE_BINARY_DIR}/TarnvalePeim.efi)
set(TARNVALE_IMAGE_MAP ${CMAKE_BINARY_DIR}/TarnvalePeim.map)
tarnvale_link_image(TarnvalePeim ${TARNVALE_IMAGE_BASE})

# The same image linked 64 KiB off: what the checks and the ROM must refuse.
math(EXPR TARNVALE_MISLINKED_BASE "${TARNVALE_IMAGE_BASE} + 0x10000" OUTPUT_FORMAT HEXADECIMAL)
set(TARNVALE_MISLINKED_IMAGE ${CMAKE_BINARY_DIR}/TarnvalePeimMisLinked.efi)
set(TARNVALE_MISLINKED_IMAGE_MAP ${CMAKE_BINARY_DIR}/TarnvalePeimMisLinked.map)
tarnvale_link_image(TarnvalePeimMisLinked ${TARNVALE_MISLINKED_BASE})
