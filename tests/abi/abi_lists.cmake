# Checked when the build is configured, against src/doded/exports.txt: the ABI host looks up
# exactly the exported functions (KX_ALL_EXPORTS in abi_host.h), every export is called by
# one of its cases, and ctest runs exactly the cases the host knows (KX_ALL_CASES in
# abi_host.c). A name missing or extra on either side fails the configuration.

# The names an X macro list "#define <macro>(X) X(a) X(b) ..." in file holds, in its order.
function(kx_x_macro_names file macro out)
  file(READ ${file} content)
  string(REGEX MATCH "#define ${macro}\\(X\\)([^\n]*\\\\\n)*[^\n]*" block "${content}")
  if(block STREQUAL "")
    message(FATAL_ERROR "${file}: no #define ${macro}(X)")
  endif()
  string(REGEX REPLACE "^#define ${macro}\\(X\\)" "" block "${block}")
  string(REGEX MATCHALL "X\\([A-Za-z0-9_]+\\)" entries "${block}")
  set(names)
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^X\\((.*)\\)$" "\\1" name "${entry}")
    list(APPEND names ${name})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# Adds to the list named problems_var what the list named expected lacks of the list named
# actual and the other way round, each named by where it lives.
function(kx_compare_names problems_var expected expected_where actual actual_where)
  set(found ${${problems_var}})
  set(missing ${${expected}})
  list(REMOVE_ITEM missing ${${actual}})
  set(extra ${${actual}})
  list(REMOVE_ITEM extra ${${expected}})
  if(missing)
    list(JOIN missing " " text)
    list(APPEND found "in ${expected_where} but not in ${actual_where}: ${text}")
  endif()
  if(extra)
    list(JOIN extra " " text)
    list(APPEND found "in ${actual_where} but not in ${expected_where}: ${text}")
  endif()
  set(${problems_var} ${found} PARENT_SCOPE)
endfunction()

# The names of three lists: exports, the names of exports.txt; cases, the cases ctest runs;
# case_sources, the files that define the cases.
function(kx_check_abi_lists exports cases case_sources)
  set(host_header ${CMAKE_CURRENT_SOURCE_DIR}/abi_host.h)
  set(host_source ${CMAKE_CURRENT_SOURCE_DIR}/abi_host.c)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${host_header} ${host_source}
                                                                 ${${case_sources}})
  set(problems)

  kx_x_macro_names(${host_header} KX_ALL_EXPORTS looked_up)
  kx_compare_names(problems ${exports} "src/doded/exports.txt" looked_up
                   "KX_ALL_EXPORTS (tests/abi/abi_host.h)")

  set(text "")
  foreach(source IN LISTS ${case_sources})
    file(READ ${source} content)
    string(APPEND text "${content}")
  endforeach()
  set(uncalled)
  foreach(name IN LISTS ${exports})
    string(FIND "${text}" "kx.${name}(" call)
    string(FIND "${text}" "exportNamed(\"${name}\")" lookup)
    if(call EQUAL -1 AND lookup EQUAL -1)
      list(APPEND uncalled ${name})
    endif()
  endforeach()
  if(uncalled)
    list(JOIN uncalled " " names)
    list(APPEND problems "exports that no ABI case calls: ${names}")
  endif()

  kx_x_macro_names(${host_source} KX_ALL_CASES known)
  kx_compare_names(problems known "KX_ALL_CASES (tests/abi/abi_host.c)" ${cases}
                   "abi_cases (tests/abi/CMakeLists.txt)")

  if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "The ABI tests do not match the exports:\n  ${text}")
  endif()
endfunction()
