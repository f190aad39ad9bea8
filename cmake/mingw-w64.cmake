# Cross-compiles for Windows x86-64 with Debian's mingw-w64 (posix threads,
# so that std::thread and std::mutex work), against the libraries that
# scripts/windows-deps.sh builds:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The libraries are taken from QUILLET_WINDOWS_DEPS_PREFIX (a cache variable
# or the environment), else from $QUILLET_WINDOWS_DEPS/current, else from
# .windows-deps/current in this checkout. moc, rcc and uic are the host's Qt
# tools, which are of the same Qt version as the cross-built qtbase.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUILLET_WINDOWS_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUILLET_WINDOWS_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUILLET_WINDOWS_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${QUILLET_WINDOWS_HOST}-windres)

if(NOT QUILLET_WINDOWS_DEPS_PREFIX)
  if(DEFINED ENV{QUILLET_WINDOWS_DEPS_PREFIX})
    set(QUILLET_WINDOWS_DEPS_PREFIX "$ENV{QUILLET_WINDOWS_DEPS_PREFIX}")
  elseif(DEFINED ENV{QUILLET_WINDOWS_DEPS})
    set(QUILLET_WINDOWS_DEPS_PREFIX "$ENV{QUILLET_WINDOWS_DEPS}/current")
  else()
    set(QUILLET_WINDOWS_DEPS_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../.windows-deps/current")
  endif()
endif()
# The stamped folder itself, so that a later run of the script cannot move the
# libraries under a configured build.
get_filename_component(QUILLET_WINDOWS_DEPS_PREFIX "${QUILLET_WINDOWS_DEPS_PREFIX}" REALPATH)
set(QUILLET_WINDOWS_DEPS_PREFIX "${QUILLET_WINDOWS_DEPS_PREFIX}" CACHE PATH
    "Prefix of the cross-built Windows libraries (scripts/windows-deps.sh)")
# try_compile projects read this file again, in the same process.
set(ENV{QUILLET_WINDOWS_DEPS_PREFIX} "${QUILLET_WINDOWS_DEPS_PREFIX}")

# Libraries, headers and CMake packages come from the prefix and the mingw-w64
# runtime only; programs (pkg-config, soapcpp2, the Qt tools) from the host.
set(CMAKE_FIND_ROOT_PATH "${QUILLET_WINDOWS_DEPS_PREFIX}" /usr/${QUILLET_WINDOWS_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ENV{PKG_CONFIG_LIBDIR} "${QUILLET_WINDOWS_DEPS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
unset(ENV{PKG_CONFIG_SYSROOT_DIR})

set(QT_HOST_PATH /usr CACHE PATH "Host Qt of the same version, for moc, rcc and uic")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "CMake packages of the host Qt")

# Where the DLLs that the programs need at run time are (for wine's WINEPATH
# and for the installer): the prefix's bin and the compiler's runtime.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE _quillet_libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(_quillet_gcc_runtime "${_quillet_libstdcxx}" DIRECTORY)
set(QUILLET_WINDOWS_RUNTIME_DIRS
    "${QUILLET_WINDOWS_DEPS_PREFIX}/bin"
    "${_quillet_gcc_runtime}"
    /usr/${QUILLET_WINDOWS_HOST}/lib)
