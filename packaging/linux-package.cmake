# Makes the Linux release tarball and, with -DCHECK=ON, checks it: exactly
# keshbat, both exes, patch.ini and the guide under one top folder, each
# program built for its processor, and keshbat answering --help from there.
# keshbat comes from this (native) tree, the exes from the windows and
# windows-x86 presets' trees, which must have been built first.
#   cmake -DKESHBAT=... -DEXE64=... -DEXE32=... -DSOURCE_DIR=... -DOUT_DIR=...
#         -DNAME=KeshBat-<version>-linux-x86_64 -DSTRIP=... [-DCHECK=ON] -P linux-package.cmake

function(fail text)
  message(FATAL_ERROR "linux package: ${text}")
endfunction()

foreach(input KESHBAT EXE64 EXE32)
  if(NOT EXISTS "${${input}}")
    fail("${${input}} is missing (build the native, windows and windows-x86 presets first)")
  endif()
endforeach()

set(stage "${OUT_DIR}/linux-package/${NAME}")
set(tarball "${OUT_DIR}/${NAME}.tar.gz")
file(REMOVE_RECURSE "${OUT_DIR}/linux-package")
file(REMOVE "${tarball}")
file(MAKE_DIRECTORY "${stage}")
file(COPY "${KESHBAT}" DESTINATION "${stage}")
execute_process(COMMAND "${STRIP}" "${stage}/keshbat" RESULT_VARIABLE status)
if(status)
  fail("strip failed")
endif()
file(COPY_FILE "${EXE64}" "${stage}/KeshBat.exe")
file(COPY_FILE "${EXE32}" "${stage}/KeshBat-x86.exe")
file(COPY "${SOURCE_DIR}/packaging/patch.ini" "${SOURCE_DIR}/docs/user-guide.txt" DESTINATION "${stage}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar czf "${tarball}" "${NAME}"
                WORKING_DIRECTORY "${OUT_DIR}/linux-package" RESULT_VARIABLE status)
if(status)
  fail("tar failed")
endif()
file(REMOVE_RECURSE "${OUT_DIR}/linux-package")
file(SIZE "${tarball}" size)
message(STATUS "linux package: ${tarball} (${size} bytes)")
if(NOT CHECK)
  return()
endif()

set(unpacked "${OUT_DIR}/linux-package-check")
file(REMOVE_RECURSE "${unpacked}")
file(MAKE_DIRECTORY "${unpacked}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xzf "${tarball}" WORKING_DIRECTORY "${unpacked}"
                RESULT_VARIABLE status)
if(status)
  fail("${tarball} does not unpack")
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${unpacked}" "${unpacked}/*")
list(SORT files)
set(expected "${NAME}/KeshBat-x86.exe" "${NAME}/KeshBat.exe" "${NAME}/keshbat" "${NAME}/patch.ini"
             "${NAME}/user-guide.txt")
list(SORT expected)
if(NOT files STREQUAL expected)
  fail("the tarball holds [${files}] instead of [${expected}]")
endif()

# ELF machine 0x3e is x86-64; PE machines 0x8664 and 0x014c.
file(READ "${unpacked}/${NAME}/keshbat" elf LIMIT 20 HEX)
if(NOT elf MATCHES "^7f454c46020101.*3e00$")
  fail("keshbat is no x86-64 Linux program (${elf})")
endif()
include("${CMAKE_CURRENT_LIST_DIR}/pe-machine.cmake")
function(check_machine exe wanted)
  read_pe_machine("${unpacked}/${NAME}/${exe}" machine)
  if(NOT machine STREQUAL wanted)
    fail("${exe} is built for machine 0x${machine}, not 0x${wanted}")
  endif()
endfunction()
check_machine(KeshBat.exe 8664)
check_machine(KeshBat-x86.exe 014c)

execute_process(COMMAND "${unpacked}/${NAME}/keshbat" --help RESULT_VARIABLE status OUTPUT_VARIABLE help)
if(status OR NOT help MATCHES "keshbat list")
  fail("keshbat --help failed (${status})")
endif()
# Only the C library and the loader are shared; the C++ runtime and
# yaml-cpp are inside, so that the command runs on other distributions.
execute_process(COMMAND ldd "${unpacked}/${NAME}/keshbat" OUTPUT_VARIABLE libraries)
if(libraries MATCHES "libstdc\\+\\+|libgcc_s|yaml-cpp")
  fail("keshbat links shared C++ libraries:\n${libraries}")
endif()
file(REMOVE_RECURSE "${unpacked}")
message(STATUS "linux package: ${tarball} holds ${files}")
