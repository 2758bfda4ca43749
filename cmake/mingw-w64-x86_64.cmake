# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads, which Qt needs).
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DJOV_WIN_PREFIX=<toolchain prefix>
#
# JOV_WIN_PREFIX is the folder scripts/windows builds Qt, libpq, OpenSSL, zlib, libzip and
# libxlsxwriter into; moc, rcc and uic come from the host's Qt (QT_HOST_PATH). Tests run as
# Windows programs through wine64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_jov_triple x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${_jov_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_jov_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_jov_triple}-windres)
set(CMAKE_AR ${_jov_triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_jov_triple}-ranlib CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${_jov_triple}-objdump CACHE FILEPATH "")

if(NOT JOV_WIN_PREFIX AND DEFINED ENV{JOV_WIN_PREFIX})
  set(JOV_WIN_PREFIX $ENV{JOV_WIN_PREFIX})
endif()
# try_compile projects see only the cache variables listed here
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES JOV_WIN_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${_jov_triple})
if(JOV_WIN_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${JOV_WIN_PREFIX})
  list(PREPEND CMAKE_PREFIX_PATH ${JOV_WIN_PREFIX})
  set(ENV{PKG_CONFIG_LIBDIR} ${JOV_WIN_PREFIX}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The host's Qt for the build tools (moc, rcc, uic): it is the same version as the Windows one.
if(NOT QT_HOST_PATH)
  set(QT_HOST_PATH /usr CACHE PATH "Qt for the build machine")
endif()
if(NOT QT_HOST_PATH_CMAKE_DIR)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
endif()

# Windows programs run under Wine: ctest runs `wine64 tst_x.exe` through wine-run, which puts
# the toolchain's DLLs and plugins on Wine's and Qt's paths.
find_program(JOV_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(JOV_WINE AND JOV_WIN_PREFIX)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run ${JOV_WIN_PREFIX})
endif()

# The MinGW runtime (libstdc++, libgcc, winpthread) of this compiler, for Wine's DLL path and
# for the package.
set(JOV_MINGW_RUNTIME_DIRS /usr/lib/gcc/${_jov_triple}/12-posix /usr/${_jov_triple}/lib)
