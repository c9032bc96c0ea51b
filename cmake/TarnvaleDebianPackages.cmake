# SPDX-License-Identifier: BSD-2-Clause-Patent
# Debian packages that are only booted, fetched at configure time into build/debian-packages (never installed):
#   tarnvale_debian_package(What OutVar)
# sets OutVar to the checked paths Platform/Emulator/debian_packages.py provides for What (ovmf, linux, busybox),
# in its order; on a refusal OutVar is empty and its one line is shown, so that the cases that need it fail.
find_program(TARNVALE_SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
set(TARNVALE_DEBIAN_PACKAGES ${CMAKE_CURRENT_LIST_DIR}/../Platform/Emulator/debian_packages.py)

function(tarnvale_debian_package What OutVar)
  execute_process(
    COMMAND ${TARNVALE_SYSTEM_PYTHON3} ${TARNVALE_DEBIAN_PACKAGES} fetch ${What}
    RESULT_VARIABLE Status OUTPUT_VARIABLE Paths ERROR_VARIABLE Errors
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
  if(Errors)
    message(STATUS "${Errors}")
  endif()
  if(NOT Status EQUAL 0)
    message(WARNING "Debian package '${What}' not available: the cases that boot it will fail")
    set(${OutVar} "" PARENT_SCOPE)
    return()
  endif()
  string(REPLACE "\n" ";" Paths "${Paths}")
  set(${OutVar} ${Paths} PARENT_SCOPE)
endfunction()
