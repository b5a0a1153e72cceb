# Cross build for 32-bit Windows with Debian's mingw-w64 (posix thread model, for
# std::thread). LAUNCHER_WINDOWS_DEPS names the prefix that scripts/build-windows makes
# from Debian's source packages; everything links statically, so the programs import
# only Windows' own DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

if(NOT LAUNCHER_WINDOWS_DEPS AND DEFINED ENV{LAUNCHER_WINDOWS_DEPS})
    set(LAUNCHER_WINDOWS_DEPS "$ENV{LAUNCHER_WINDOWS_DEPS}")
endif()
# try_compile projects read this file again; they get the prefix through the environment.
set(ENV{LAUNCHER_WINDOWS_DEPS} "${LAUNCHER_WINDOWS_DEPS}")

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32 ${LAUNCHER_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${LAUNCHER_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

set(Boost_USE_STATIC_LIBS ON)
set(Boost_NO_BOOST_CMAKE ON)
set(Boost_NO_SYSTEM_PATHS ON)
set(BOOST_ROOT "${LAUNCHER_WINDOWS_DEPS}")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Test programs run under Wine, at discovery and in CTest.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
