# What `cmake --install` puts under the prefix: the headers, the library (on Windows the DLL
# in bin/, its import library and .def in lib/), a CMake package and a pkg-config file.
include(CMakePackageConfigHelpers)

set(KX_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/KX_DOded)

install(TARGETS KX_DOded EXPORT KX_DOdedTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/KX_DOded.h
              ${PROJECT_BINARY_DIR}/include/KX_DOded_version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(WIN32)
  # For hosts whose linker makes its own import library (MSVC's lib /def).
  install(FILES ${PROJECT_BINARY_DIR}/src/KX_DOded.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

install(EXPORT KX_DOdedTargets NAMESPACE KX_DOded:: DESTINATION ${KX_PACKAGE_DIR})
# zlib is inside the library, so the package needs nothing else found.
file(WRITE ${PROJECT_BINARY_DIR}/KX_DOdedConfig.cmake
     "include(\"\${CMAKE_CURRENT_LIST_DIR}/KX_DOdedTargets.cmake\")\n")
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KX_DOdedConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KX_DOdedConfig.cmake
              ${PROJECT_BINARY_DIR}/KX_DOdedConfigVersion.cmake
        DESTINATION ${KX_PACKAGE_DIR})

# The .pc finds the prefix from where it lies, so that it stays right under whatever prefix
# the install is given.
file(RELATIVE_PATH KX_PC_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" KX_PC_PREFIX "\${pcfiledir}/${KX_PC_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/KX_DOded.pc.in KX_DOded.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/KX_DOded.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
