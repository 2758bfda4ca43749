# What `cmake --install` puts in the folder the client runs from.
#
# Linux: bin/jov_b2b, which runs on the machine's own Qt, libpq, libzip and libxlsxwriter.
# Windows: jov_b2b.exe and beside it every DLL it needs, found by walking the imports of the
# program and of the Qt plugins it loads (objdump -p), never from a hand-kept list; the
# plugins in the folders Qt looks for them in. packaging/ makes the installer from this folder.
if(NOT TARGET jov_b2b)
  return()
endif()

if(NOT WIN32)
  install(TARGETS jov_b2b RUNTIME DESTINATION bin)
  return()
endif()

# Where the DLLs the imports name are looked for: the toolchain prefix, then the compiler's
# own runtime (libstdc++, libgcc, winpthread).
set(_jov_dll_dirs)
if(JOV_WIN_PREFIX)
  list(APPEND _jov_dll_dirs ${JOV_WIN_PREFIX}/bin)
endif()
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE _jov_libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
if(IS_ABSOLUTE "${_jov_libstdcxx}")
  get_filename_component(_jov_gcc_dir ${_jov_libstdcxx} DIRECTORY)
  list(APPEND _jov_dll_dirs ${_jov_gcc_dir})
endif()
list(APPEND _jov_dll_dirs ${JOV_MINGW_RUNTIME_DIRS})

# CMake reads the imported names in lower case (Windows' own rule) and looks for files of
# that name; a Linux build machine's names are case-sensitive (Qt6Core.dll). A folder of
# lower-case links (hard links, so that nothing resolves them back to the other name),
# filled in the order above, stands in for those folders there.
if(NOT CMAKE_HOST_WIN32)
  set(_jov_dll_links ${CMAKE_BINARY_DIR}/dll-links)
  file(REMOVE_RECURSE ${_jov_dll_links})
  file(MAKE_DIRECTORY ${_jov_dll_links})
  foreach(dir IN LISTS _jov_dll_dirs)
    file(GLOB _jov_dlls "${dir}/*.dll")
    foreach(dll IN LISTS _jov_dlls)
      get_filename_component(name ${dll} NAME)
      string(TOLOWER ${name} name)
      if(NOT EXISTS ${_jov_dll_links}/${name})
        file(CREATE_LINK ${dll} ${_jov_dll_links}/${name} COPY_ON_ERROR)
      endif()
    endforeach()
  endforeach()
  set(_jov_dll_dirs ${_jov_dll_links})
endif()

# The imports are read with the cross objdump.
set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND ${CMAKE_OBJDUMP})

install(TARGETS jov_b2b RUNTIME_DEPENDENCY_SET jov_runtime RUNTIME DESTINATION .)

# Plugins Qt loads by name: the platform (windows; offscreen for headless runs), the native
# style, and the TLS backends (Windows' own Schannel; no OpenSSL needed by Qt).
foreach(plugin_dir
    "QWindowsIntegrationPlugin|platforms"
    "QOffscreenIntegrationPlugin|platforms"
    "QWindowsVistaStylePlugin|styles"
    "QSchannelBackendPlugin|tls"
    "QTlsBackendCertOnlyPlugin|tls")
  string(REPLACE "|" ";" parts "${plugin_dir}")
  list(GET parts 0 plugin)
  list(GET parts 1 dir)
  if(TARGET Qt6::${plugin})
    install(IMPORTED_RUNTIME_ARTIFACTS Qt6::${plugin} RUNTIME_DEPENDENCY_SET jov_runtime
            LIBRARY DESTINATION ${dir} RUNTIME DESTINATION ${dir})
  endif()
endforeach()

# The system's own DLLs (and the API sets) stay out; everything else found is shipped. A DLL
# not found in these folders fails the install, so a missing piece shows at once.
install(RUNTIME_DEPENDENCY_SET jov_runtime
  DESTINATION .
  DIRECTORIES ${_jov_dll_dirs}
  PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-"
    "^(advapi32|bcrypt|comctl32|comdlg32|crypt32|d3d9|d3d11|d3d12|dwmapi|dwrite|dxgi|gdi32|imm32|iphlpapi|kernel32|mpr|msvcrt|ncrypt|netapi32|ole32|oleaut32|opengl32|secur32|setupapi|shell32|shcore|shlwapi|user32|userenv|uxtheme|version|winmm|ws2_32|wtsapi32|authz|dnsapi|normaliz|winspool\\.drv|ucrtbase|ntdll|rpcrt4|crypt32|cfgmgr32|dwmapi|wldap32|winhttp|wininet|dbghelp|psapi|oleacc|uiautomationcore|propsys|powrprof|d2d1|hid)\\.dll$"
  POST_EXCLUDE_REGEXES ".*[/\\\\][Ww]indows[/\\\\][Ss]ystem32[/\\\\].*")
