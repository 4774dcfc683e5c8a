# SPDX-License-Identifier: LGPL-3.0-or-later
# What `cmake --install` puts under the prefix: the command, the shared and the static library,
# the public headers under include/trx, the CMake package (find_package(TRX)), trx.pc, the man
# page, the documentation and the licence.
include(CMakePackageConfigHelpers)

set(TRX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/TRX)
set(TRX_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/trx)

install(TARGETS trx RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The static library is for hosts that ship one self-contained binary (a plug-in, an image).
install(TARGETS trx_shared trx_static EXPORT TRXTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

# The umbrella header is the one list of public headers: exactly what it includes is installed.
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/trx.hpp)
file(STRINGS ${PROJECT_SOURCE_DIR}/src/trx.hpp trx_public_includes REGEX "^#include \"")
foreach(line IN LISTS trx_public_includes)
  string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
  get_filename_component(header_dir ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/src/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/trx/${header_dir})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/src/trx.hpp ${TRX_GENERATED_DIR}/trx_version.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/trx)

install(EXPORT TRXTargets NAMESPACE TRX:: DESTINATION ${TRX_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TRXConfig.cmake.in ${PROJECT_BINARY_DIR}/TRXConfig.cmake
                              INSTALL_DESTINATION ${TRX_CMAKE_DIR})
# Until 1.0 a minor release may change the interface, so only the same minor version is accepted.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TRXConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TRXConfig.cmake ${PROJECT_BINARY_DIR}/TRXConfigVersion.cmake
        DESTINATION ${TRX_CMAKE_DIR})

# trx.pc names the prefix given to `cmake --install --prefix`, which is known only then.
set(TRX_PC_BOOST_CFLAGS "")
if(NOT Boost_INCLUDE_DIRS IN_LIST CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
  set(TRX_PC_BOOST_CFLAGS " -I${Boost_INCLUDE_DIRS}")
endif()
install(CODE "
  set(TRX_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  set(TRX_PC_BOOST_CFLAGS \"${TRX_PC_BOOST_CFLAGS}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/cmake/trx.pc.in\" \"${PROJECT_BINARY_DIR}/trx.pc\" @ONLY)
")
install(FILES ${PROJECT_BINARY_DIR}/trx.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The man page is generated from the command's option table; a tree without it installs the rest.
install(FILES ${PROJECT_SOURCE_DIR}/docs/trx.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 OPTIONAL)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${TRX_DOC_DIR} FILES_MATCHING PATTERN "*.md" PATTERN "*.png")
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${TRX_DOC_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples DESTINATION ${TRX_DOC_DIR})
