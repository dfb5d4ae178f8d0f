# Holds the source folders to their floors: a file may include headers of
# its own folder and of lower floors only, never of a higher floor or of
# another folder on its own floor.
#
#   app -> runner -> patch -> stores -> history -> text_io   (ui is a ground floor too)
#                    linux -> stores
#
# Usage: cmake -DROOT=<source tree> -P check_floors.cmake
# Prints one line per include that runs up or sideways and fails when there
# is any.
if(NOT ROOT)
  message(FATAL_ERROR "check_floors: give -DROOT=<source tree>")
endif()

set(floor_app 5)
set(floor_runner 4)
set(floor_patch 3)
set(floor_linux 3)
set(floor_stores 2)
set(floor_history 1)
set(floor_text_io 0)
set(floor_ui 0)
set(folders app runner patch linux stores text_io ui history)

set(faults 0)
set(checked 0)
foreach(folder ${folders})
  file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE "${ROOT}"
       "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp" "${ROOT}/${folder}/*.rc")
  list(SORT sources)
  foreach(source ${sources})
    math(EXPR checked "${checked} + 1")
    file(STRINGS "${ROOT}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/([^\"]*)\"")
        continue()
      endif()
      set(target "${CMAKE_MATCH_1}")
      set(header "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}")
      if(target STREQUAL folder OR NOT DEFINED floor_${target})
        continue()
      endif()
      if(NOT floor_${target} LESS floor_${folder})
        message("${source}: includes ${header}: ${folder}/ must not include ${target}/")
        math(EXPR faults "${faults} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "check_floors: no source files under ${ROOT}")
endif()
if(faults GREATER 0)
  message(FATAL_ERROR "check_floors: ${faults} include(s) against the floors")
endif()
message("check_floors: ${checked} files, every include runs down")
