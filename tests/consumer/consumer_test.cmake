# One step of the consumer test: a host builds against KX_DOded the ways the README shows.
#   install        cmake --install into WORK/prefix; checks the installed files, the soname
#                  and the exports of the installed library
#   find_package   tests/consumer through the installed CMake package
#   pkg_config     consumer.c compiled by hand with pkg-config's flags
#   import_library consumer.c compiled by hand against the import library (Windows)
#   subdirectory   tests/consumer with the library's sources taken in (add_subdirectory)
# Each program then runs in a directory of its own: under EMULATOR ("|" between its words)
# for the Windows build, beside a copy of the installed DLL.
# Usage: cmake -DSTEP=<step> -DSOURCE_DIR=<project> -DBUILD_DIR=<its build> -DWORK=<dir>
#              -DCONFIG=<build type> -DLIBDIR=<lib dir> -DC_COMPILER=<cc> -DABI_VERSION=<n>
#              [-DTOOLCHAIN=<file> -DEMULATOR=<words> -DOBJDUMP=<objdump>]
#              -P consumer_test.cmake
cmake_minimum_required(VERSION 3.25)

set(prefix ${WORK}/prefix)
set(consumer_dir ${SOURCE_DIR}/tests/consumer)
string(REPLACE "|" ";" emulator "${EMULATOR}")
if(TOOLCHAIN)
  set(windows TRUE)
  set(exe .exe)
else()
  set(windows FALSE)
  set(exe "")
endif()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${status}): ${command}")
  endif()
endfunction()

# Runs the consumer program in a fresh directory named after the step.
function(run_consumer program)
  set(run_dir ${WORK}/run_${STEP})
  file(REMOVE_RECURSE ${run_dir})
  file(MAKE_DIRECTORY ${run_dir})
  if(windows)
    get_filename_component(program_dir ${program} DIRECTORY)
    file(COPY ${prefix}/bin/KX_DOded.dll DESTINATION ${program_dir})
  endif()
  run(${emulator} ${program} ${run_dir})
endfunction()

function(build_consumer_project build_dir)
  set(toolchain_option)
  if(windows)
    set(toolchain_option -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
  endif()
  file(REMOVE_RECURSE ${build_dir})
  run(${CMAKE_COMMAND} -S ${consumer_dir} -B ${build_dir} -G Ninja -DCMAKE_BUILD_TYPE=${CONFIG}
      ${toolchain_option} ${ARGN})
  run(${CMAKE_COMMAND} --build ${build_dir})
  run_consumer(${build_dir}/kx_consumer${exe})
endfunction()

# consumer.c compiled and linked by one compiler line, as a host without CMake would.
function(compile_consumer)
  set(out_dir ${WORK}/${STEP})
  file(REMOVE_RECURSE ${out_dir})
  file(MAKE_DIRECTORY ${out_dir})
  set(program ${out_dir}/kx_consumer${exe})
  if(windows)
    set(platform_flags -lversion)
  else()
    set(platform_flags -Wl,-rpath,${prefix}/${LIBDIR})
  endif()
  run(${C_COMPILER} -std=c99 -Wall -Wextra -Wpedantic -Werror ${consumer_dir}/consumer.c ${ARGN}
      ${platform_flags} -o ${program})
  run_consumer(${program})
endfunction()

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE ${prefix})
  if(CONFIG)
    run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --config ${CONFIG})
    string(TOLOWER "${CONFIG}" config)
  else()
    run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
    set(config noconfig)
  endif()
  set(expected
      include/KX_DOded.h
      include/KX_DOded_version.h
      ${LIBDIR}/cmake/KX_DOded/KX_DOdedConfig.cmake
      ${LIBDIR}/cmake/KX_DOded/KX_DOdedConfigVersion.cmake
      ${LIBDIR}/cmake/KX_DOded/KX_DOdedTargets-${config}.cmake
      ${LIBDIR}/cmake/KX_DOded/KX_DOdedTargets.cmake
      ${LIBDIR}/pkgconfig/KX_DOded.pc)
  if(windows)
    set(library bin/KX_DOded.dll)
    list(APPEND expected ${library} ${LIBDIR}/KX_DOded.def ${LIBDIR}/KX_DOded.dll.a)
  else()
    set(library ${LIBDIR}/libKX_DOded.so.${ABI_VERSION})
    list(APPEND expected ${library} ${LIBDIR}/libKX_DOded.so)
  endif()
  file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${prefix} ${prefix}/*)
  list(SORT installed)
  list(SORT expected)
  if(NOT installed STREQUAL expected)
    string(REPLACE ";" "\n    " installed "${installed}")
    string(REPLACE ";" "\n    " expected "${expected}")
    message(FATAL_ERROR "installed files differ\n  expected:\n    ${expected}\n"
                        "  installed:\n    ${installed}")
  endif()

  set(check_options -DLIBRARY=${prefix}/${library} -DEXPORTS=${SOURCE_DIR}/src/doded/exports.txt)
  if(windows)
    list(APPEND check_options -DOBJDUMP=${OBJDUMP})
  else()
    # The link points at the library, which is known by its soname.
    file(READ_SYMLINK ${prefix}/${LIBDIR}/libKX_DOded.so target)
    if(NOT target STREQUAL "libKX_DOded.so.${ABI_VERSION}")
      message(FATAL_ERROR "libKX_DOded.so links to ${target}")
    endif()
    execute_process(COMMAND objdump -p ${prefix}/${library} OUTPUT_VARIABLE headers)
    if(NOT headers MATCHES "SONAME +libKX_DOded\\.so\\.${ABI_VERSION}\n")
      message(FATAL_ERROR "${library} lacks the soname libKX_DOded.so.${ABI_VERSION}")
    endif()
    list(APPEND check_options -DVERSION_NODE=KX_DODED_${ABI_VERSION})
  endif()
  run(${CMAKE_COMMAND} ${check_options} -P ${SOURCE_DIR}/cmake/check_exports.cmake)
elseif(STEP STREQUAL "find_package")
  # <Package>_DIR, not CMAKE_PREFIX_PATH: a cross build looks for packages only below its
  # find root, and a _DIR is taken as it is.
  build_consumer_project(${WORK}/find_package -DKX_DOded_DIR=${prefix}/${LIBDIR}/cmake/KX_DOded)
elseif(STEP STREQUAL "pkg_config")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig
            PKG_CONFIG_LIBDIR=${prefix}/${LIBDIR}/pkgconfig pkg-config --cflags --libs KX_DOded
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "pkg-config does not find KX_DOded.pc")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  compile_consumer(${flags})
elseif(STEP STREQUAL "import_library")
  compile_consumer(-I${prefix}/include ${prefix}/${LIBDIR}/KX_DOded.dll.a)
elseif(STEP STREQUAL "subdirectory")
  build_consumer_project(${WORK}/subdirectory -DKX_DODED_SOURCE_DIR=${SOURCE_DIR})
else()
  message(FATAL_ERROR "unknown step ${STEP}")
endif()
