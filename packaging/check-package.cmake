# Makes the release zip and checks it: exactly the two exes, patch.ini and
# the guide under one top folder, KeshBat.exe built for x86-64 and
# KeshBat-x86.exe for 32-bit x86, patch.ini naming \KeshPatch, and both
# text files as they stand in the sources, with CR LF line ends.
# Run by the package_contents test:
#   cmake -DBINARY_DIR=... -DSOURCE_DIR=... -DPACKAGE=....zip -DTOP=... -P check-package.cmake

function(fail text)
  message(FATAL_ERROR "package check: ${text}")
endfunction()

file(REMOVE "${PACKAGE}")
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BINARY_DIR}" --target package
                RESULT_VARIABLE status)
if(status)
  fail("building the package failed")
endif()
if(NOT EXISTS "${PACKAGE}")
  fail("${PACKAGE} was not made")
endif()

set(unpacked "${BINARY_DIR}/package-check")
file(REMOVE_RECURSE "${unpacked}")
file(MAKE_DIRECTORY "${unpacked}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${PACKAGE}"
                WORKING_DIRECTORY "${unpacked}" RESULT_VARIABLE status)
if(status)
  fail("${PACKAGE} does not unpack")
endif()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${unpacked}" "${unpacked}/*")
list(SORT files)
set(expected "${TOP}/KeshBat-x86.exe" "${TOP}/KeshBat.exe" "${TOP}/patch.ini" "${TOP}/user-guide.txt")
list(SORT expected)
if(NOT files STREQUAL expected)
  fail("the zip holds [${files}] instead of [${expected}]")
endif()

include("${CMAKE_CURRENT_LIST_DIR}/pe-machine.cmake")
function(check_machine exe wanted)
  read_pe_machine("${unpacked}/${TOP}/${exe}" machine)
  if(machine STREQUAL "")
    fail("${exe} is no Windows program")
  elseif(NOT machine STREQUAL wanted)
    fail("${exe} is built for machine 0x${machine}, not 0x${wanted}")
  endif()
endfunction()
check_machine(KeshBat.exe 8664)
check_machine(KeshBat-x86.exe 014c)

# Read as hex: a CR read as text may not reach the string.
file(READ "${unpacked}/${TOP}/patch.ini" ini HEX)
if(NOT ini MATCHES "^5c4b65736850617463680d0a")
  fail("patch.ini does not start with the word \\KeshPatch and a CR LF")
endif()

# The text files hold their sources' lines, each ended by CR LF.
foreach(pair "patch.ini=packaging/patch.ini" "user-guide.txt=docs/user-guide.txt")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 source)
  file(READ "${unpacked}/${TOP}/${name}" packed HEX)
  file(READ "${SOURCE_DIR}/${source}" original HEX)
  string(REGEX REPLACE "(..)" "\\1 " packed "${packed}")
  string(REGEX REPLACE "(..)" "\\1 " original "${original}")
  string(REPLACE "0d 0a " "0a " bare "${packed}")
  if(bare MATCHES "0d ")
    fail("${name} in the zip holds a lone CR")
  endif()
  string(REPLACE "0d 0a " "0a " expected "${original}")
  string(REPLACE "0a " "0d 0a " expected "${expected}")
  if(NOT packed STREQUAL expected)
    fail("${name} in the zip is not ${source} with CR LF line ends")
  endif()
endforeach()

file(REMOVE_RECURSE "${unpacked}")
message(STATUS "package check: ${PACKAGE} holds ${files}")
