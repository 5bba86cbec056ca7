# Cross-builds for x86-64 Windows with Debian's MinGW-w64 (posix thread model) against the Qt that
# scripts/windows/qt.sh builds, whose place WYN_WINDOWS_QT names (a cache or environment variable,
# default /opt/wyn/qt6-mingw-6.4.2). The host's moc, rcc and uic (QT_HOST_PATH=/usr) serve it.
#
# The C and C++ runtimes are linked as DLLs, as the Qt DLLs already are: one libstdc++ and one
# libgcc for the whole process. WYN_MINGW_RUNTIME_DLLS lists them for running and packaging.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT WYN_WINDOWS_QT)
  if(DEFINED ENV{WYN_WINDOWS_QT})
    set(WYN_WINDOWS_QT "$ENV{WYN_WINDOWS_QT}")
  else()
    set(WYN_WINDOWS_QT /opt/wyn/qt6-mingw-6.4.2)
  endif()
endif()
set(WYN_WINDOWS_QT "${WYN_WINDOWS_QT}" CACHE PATH "Qt for Windows built by scripts/windows/qt.sh")
# try_compile projects read this file again without the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES WYN_WINDOWS_QT)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${WYN_WINDOWS_QT}")
list(PREPEND CMAKE_PREFIX_PATH "${WYN_WINDOWS_QT}")
set(Qt6_DIR "${WYN_WINDOWS_QT}/lib/cmake/Qt6" CACHE PATH "")
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The runtime DLLs the executables and the Qt DLLs load, as the compiler finds them.
if(NOT WYN_MINGW_RUNTIME_DLLS)
  set(_wyn_dlls)
  foreach(_wyn_dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_wyn_dll}
                    OUTPUT_VARIABLE _wyn_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${_wyn_path}" AND EXISTS "${_wyn_path}")
      get_filename_component(_wyn_path "${_wyn_path}" REALPATH)
      list(APPEND _wyn_dlls "${_wyn_path}")
    endif()
  endforeach()
  set(WYN_MINGW_RUNTIME_DLLS "${_wyn_dlls}" CACHE STRING "MinGW runtime DLLs to ship beside the executables")
endif()
