# SPDX-License-Identifier: BSD-2-Clause-Patent
# The module as a PI firmware file of type PEIM (.ffs) and a firmware volume that holds it (.fv), made by
# the project's own packager (Tools/Packaging) from the image that cmake/TarnvaleImage.cmake links.
set(TARNVALE_FV_BASE "0xFFFE0000" CACHE STRING
  "Run-time address of TarnvalePeim.fv: by default the start of a 128 KiB flash part that ends at 4 GiB")
set(TARNVALE_FV_SIZE "0x10000" CACHE STRING "Size of TarnvalePeim.fv")
set(TARNVALE_FV_BLOCK_SIZE "0x1000" CACHE STRING "Block size of TarnvalePeim.fv")
# TE is what an integrator of a boot volume picks: its 40-byte header spares flash the PE32 headers take.
set(TARNVALE_IMAGE_FORM "TE" CACHE STRING "The image form of TarnvalePeim.ffs and TarnvalePeim.fv: TE or PE32")
set(TARNVALE_IMAGE_FORMS TE PE32)
set_property(CACHE TARNVALE_IMAGE_FORM PROPERTY STRINGS ${TARNVALE_IMAGE_FORMS})
if(NOT TARNVALE_IMAGE_FORM IN_LIST TARNVALE_IMAGE_FORMS)
  message(FATAL_ERROR "TARNVALE_IMAGE_FORM is ${TARNVALE_IMAGE_FORM}: one of ${TARNVALE_IMAGE_FORMS}")
endif()

find_program(TARNVALE_SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
set(TARNVALE_PACKAGER ${TARNVALE_ROOT}/Tools/Packaging/package_peim.py)
file(GLOB TARNVALE_PACKAGER_MODULES CONFIGURE_DEPENDS ${TARNVALE_ROOT}/Tools/Packaging/pi_packaging/*.py)
# The in-place rules the packaging shares with the project's in-place loader.
list(APPEND TARNVALE_PACKAGER_MODULES ${TARNVALE_ROOT}/Platform/PeiDispatcher/InPlaceImageRules.h)

# The file's name is the caller id of the module's status codes: one definition serves both.
set(TARNVALE_PEIM_FILE_NAME_HEADER ${TARNVALE_ROOT}/Include/Guid/TarnvalePeimFile.h)
set(TARNVALE_PEIM_FILE_NAME ${TARNVALE_PEIM_FILE_NAME_HEADER}:TARNVALE_PEIM_FILE_GUID)
# The dependency expression: PUSH the master boot mode PPI, END. The module reads the boot mode, so it must
# run after the boot mode is set, and the platform installs this PPI once it has set it.
set(TARNVALE_PEIM_DEPENDS_ON_HEADER ${TARNVALE_ROOT}/Include/Guid/MasterBootModePpi.h)
set(TARNVALE_PEIM_DEPENDS_ON ${TARNVALE_PEIM_DEPENDS_ON_HEADER}:EFI_PEI_MASTER_BOOT_MODE_PPI_GUID)
set(TARNVALE_PEIM_UI TarnvalePeim)

# Packages the image in form Form (pe32 or te) as Out.ffs and Out.fv, the volume built to run at FvBase and
# its file waiting for DependsOn (a GUID, or HEADER:MACRO); the image's base in the volume (for TE, where its
# RVA 0 lies) goes to Out.base.rsp, a linker response file. Target builds the three. The volume takes
# TARNVALE_FV_SIZE and TARNVALE_FV_BLOCK_SIZE unless FV_SIZE or BLOCK_SIZE follow.
function(tarnvale_package_image Target Out Form FvBase DependsOn)
  cmake_parse_arguments(PARSE_ARGV 5 PACKAGE "" "FV_SIZE;BLOCK_SIZE" "")
  if(NOT PACKAGE_FV_SIZE)
    set(PACKAGE_FV_SIZE ${TARNVALE_FV_SIZE})
  endif()
  if(NOT PACKAGE_BLOCK_SIZE)
    set(PACKAGE_BLOCK_SIZE ${TARNVALE_FV_BLOCK_SIZE})
  endif()
  get_filename_component(Name ${Out} NAME)
  add_custom_command(
    OUTPUT ${Out}.ffs ${Out}.fv ${Out}.base.rsp
    COMMAND ${TARNVALE_SYSTEM_PYTHON3} ${TARNVALE_PACKAGER} --image ${TARNVALE_IMAGE} --form ${Form}
            --name ${TARNVALE_PEIM_FILE_NAME} --depends-on ${DependsOn}
            --ui ${TARNVALE_PEIM_UI} --file-version ${PROJECT_VERSION}
            --fv-base ${FvBase} --fv-size ${PACKAGE_FV_SIZE} --block-size ${PACKAGE_BLOCK_SIZE}
            --ffs ${Out}.ffs --fv ${Out}.fv --base-response ${Out}.base.rsp
    DEPENDS ${TARNVALE_IMAGE} ${TARNVALE_PACKAGER} ${TARNVALE_PACKAGER_MODULES}
            ${TARNVALE_PEIM_FILE_NAME_HEADER} ${TARNVALE_PEIM_DEPENDS_ON_HEADER}
    COMMENT "Packaging ${Name}.ffs and ${Name}.fv at ${FvBase}")
  add_custom_target(${Target} ALL DEPENDS ${Out}.ffs ${Out}.fv ${Out}.base.rsp)
  add_dependencies(${Target} TarnvalePeim)
endfunction()

# Both forms always; for each, the same objects linked where the packager put the image (the rebase must
# equal this link: TarnvalePeimLinkedInFv.<form>.efi).
foreach(Form pe32 te)
  tarnvale_package_image(TarnvalePeimFile_${Form} ${CMAKE_BINARY_DIR}/TarnvalePeim.${Form} ${Form}
                         ${TARNVALE_FV_BASE} ${TARNVALE_PEIM_DEPENDS_ON})
  tarnvale_link_image(TarnvalePeimLinkedInFv.${Form} @${CMAKE_BINARY_DIR}/TarnvalePeim.${Form}.base.rsp)
  add_dependencies(TarnvalePeimLinkedInFv.${Form} TarnvalePeimFile_${Form})  # one target owns the packaging step
endforeach()

# The default form, under the names an integrator takes.
string(TOLOWER ${TARNVALE_IMAGE_FORM} TARNVALE_DEFAULT_FORM)
set(TARNVALE_FFS ${CMAKE_BINARY_DIR}/TarnvalePeim.ffs)
set(TARNVALE_FV ${CMAKE_BINARY_DIR}/TarnvalePeim.fv)
add_custom_command(
  OUTPUT ${TARNVALE_FFS} ${TARNVALE_FV}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/TarnvalePeim.${TARNVALE_DEFAULT_FORM}.ffs ${TARNVALE_FFS}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/TarnvalePeim.${TARNVALE_DEFAULT_FORM}.fv ${TARNVALE_FV}
  DEPENDS ${CMAKE_BINARY_DIR}/TarnvalePeim.${TARNVALE_DEFAULT_FORM}.ffs
          ${CMAKE_BINARY_DIR}/TarnvalePeim.${TARNVALE_DEFAULT_FORM}.fv
  COMMENT "TarnvalePeim.ffs and TarnvalePeim.fv: the ${TARNVALE_IMAGE_FORM} form")
add_custom_target(TarnvalePeimFile ALL DEPENDS ${TARNVALE_FFS} ${TARNVALE_FV})
add_dependencies(TarnvalePeimFile TarnvalePeimFile_${TARNVALE_DEFAULT_FORM})

# The headers named by GUID arguments given as HEADER:MACRO, for a command that reads them to depend on.
function(tarnvale_guid_headers OutVar)
  set(Headers)
  foreach(Guid IN LISTS ARGN)
    if(Guid MATCHES "^(.+):[A-Za-z_][A-Za-z0-9_]*$")
      list(APPEND Headers ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(${OutVar} ${Headers} PARENT_SCOPE)
endfunction()

# Packages an SMM driver image as ${CMAKE_BINARY_DIR}/<Name>.ffs, a firmware file of type SMM whose image is
# kept as linked (the SMM core relocates it into SMRAM); target <Name>File builds it.
#   tarnvale_smm_driver_file(Name IMAGE path.efi IMAGE_TARGET target FILE_NAME GUID|HEADER:MACRO
#                            DEPENDS_ON GUID|HEADER:MACRO... UI text)
# The image must keep its base relocations and be linked with /align:4096 (page-aligned sections).
set(TARNVALE_SMM_PACKAGER ${TARNVALE_ROOT}/Tools/Packaging/package_smm_driver.py)
function(tarnvale_smm_driver_file Name)
  cmake_parse_arguments(PARSE_ARGV 1 SMM "" "IMAGE;IMAGE_TARGET;FILE_NAME;UI" "DEPENDS_ON")
  if(NOT SMM_IMAGE OR NOT SMM_IMAGE_TARGET OR NOT SMM_FILE_NAME OR NOT SMM_UI)
    message(FATAL_ERROR "tarnvale_smm_driver_file(${Name}): IMAGE, IMAGE_TARGET, FILE_NAME and UI are required")
  endif()
  set(Ffs ${CMAKE_BINARY_DIR}/${Name}.ffs)
  set(DependsOn)
  foreach(Guid IN LISTS SMM_DEPENDS_ON)
    list(APPEND DependsOn --depends-on ${Guid})
  endforeach()
  tarnvale_guid_headers(Headers ${SMM_FILE_NAME} ${SMM_DEPENDS_ON})
  add_custom_command(
    OUTPUT ${Ffs}
    COMMAND ${TARNVALE_SYSTEM_PYTHON3} ${TARNVALE_SMM_PACKAGER} --image ${SMM_IMAGE} --name ${SMM_FILE_NAME}
            ${DependsOn} --ui ${SMM_UI} --file-version ${PROJECT_VERSION} --ffs ${Ffs}
    DEPENDS ${SMM_IMAGE} ${TARNVALE_SMM_PACKAGER} ${TARNVALE_PACKAGER_MODULES} ${Headers}
    COMMENT "Packaging ${Name}.ffs")
  add_custom_target(${Name}File ALL DEPENDS ${Ffs})
  add_dependencies(${Name}File ${SMM_IMAGE_TARGET})
endfunction()
