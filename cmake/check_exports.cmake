# Fails unless the dynamic symbol table of LIBRARY defines exactly the names in EXPORTS.
# Usage: cmake -DLIBRARY=<path> -DEXPORTS=<exports.txt> -P check_exports.cmake
file(STRINGS ${EXPORTS} lines REGEX "^[0-9]+ ")
set(expected)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9]+ " "" name "${line}")
  list(APPEND expected ${name})
endforeach()
list(SORT expected)

execute_process(COMMAND nm -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" rows "${table}")
set(actual)
foreach(row IN LISTS rows)
  if(row MATCHES "^[0-9a-fA-F]* *[A-Za-z] +(.+)$")
    list(APPEND actual ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT actual)

if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "exported symbols differ\n  expected: ${expected}\n  actual:   ${actual}")
endif()
message(STATUS "exports: ${actual}")
