# SPDX-License-Identifier: LGPL-3.0-or-later
# Finds what the Python module needs: the interpreter with its development files, and pybind11.
# TRX_BUILD_PYTHON is ON (required), OFF, or AUTO (built when both are found, with a message when
# they are not). Sets TRX_PYTHON_FOUND.
set(TRX_PYTHON_FOUND OFF)
string(TOUPPER "${TRX_BUILD_PYTHON}" trx_python_wanted)
if(NOT trx_python_wanted STREQUAL "AUTO" AND NOT TRX_BUILD_PYTHON)
  return()
endif()

# The module is for the distribution's Python, which python3-dev and pybind11-dev belong to, even
# when another interpreter comes first on PATH.
if(NOT DEFINED Python_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The Python the module is built for")
endif()
if(NOT trx_python_wanted STREQUAL "AUTO")
  find_package(Python 3 REQUIRED COMPONENTS Interpreter Development.Module)
  find_package(pybind11 CONFIG REQUIRED)
else()
  find_package(Python 3 QUIET COMPONENTS Interpreter Development.Module)
  if(Python_FOUND)
    find_package(pybind11 CONFIG QUIET)
  endif()
  if(NOT Python_FOUND OR NOT pybind11_FOUND)
    message(STATUS "The Python module is not built: it needs Python 3 with its development files and pybind11 "
                   "(Debian: python3-dev pybind11-dev; make deps installs them). -DTRX_BUILD_PYTHON=OFF silences this.")
    return()
  endif()
endif()
set(TRX_PYTHON_FOUND ON)

# Where `cmake --install` puts the package, under the prefix: where the interpreter looks for
# packages of that prefix. Debian's looks in lib/python3/dist-packages under /usr, and in
# lib/python3.X/dist-packages under any other prefix (/usr/local); elsewhere, site-packages.
if(NOT TRX_PYTHON_INSTALL_DIR)
  execute_process(
    COMMAND ${Python_EXECUTABLE} -c [[
import sys, sysconfig
prefix = sys.argv[1]
debian = "deb_system" in sysconfig.get_scheme_names()
version = "%d.%d" % sys.version_info[:2]
if debian and prefix == "/usr":
    print("lib/python3/dist-packages")
elif debian:
    print("lib/python%s/dist-packages" % version)
else:
    print("lib/python%s/site-packages" % version)
]] ${CMAKE_INSTALL_PREFIX}
    OUTPUT_VARIABLE trx_python_dir OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(TRX_PYTHON_INSTALL_DIR ${trx_python_dir} CACHE STRING "Where the Python package is installed, under the prefix")
endif()
