# Installation and the Windows installer (NSIS, through CPack).
#
# `cpack -G NSIS` (scripts/windows.sh) makes Quillet-<version>-win64.exe. It
# holds the program, the DLLs it loads (Qt, libcrypto and the compiler's
# runtime, found by reading the import tables of the program and of the Qt
# platform plugins) and two platform plugins: the windows one for the
# subscriber's desktop and the offscreen one, with which the program can
# show its first screen with no display (a check after installation).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

install(TARGETS quillet RUNTIME DESTINATION . COMPONENT quillet)
set(_quillet_plugins Qt6::QWindowsIntegrationPlugin Qt6::QOffscreenIntegrationPlugin)
foreach(_plugin IN LISTS _quillet_plugins)
  install(FILES $<TARGET_FILE:${_plugin}> DESTINATION platforms COMPONENT quillet)
endforeach()

# The DLLs are taken from the libraries' prefix and the compiler's runtime
# only; what Windows itself provides (kernel32, user32, ws2_32, ...) is never
# shipped.
set(_quillet_runtime_files $<TARGET_FILE:quillet>)
foreach(_plugin IN LISTS _quillet_plugins)
  list(APPEND _quillet_runtime_files $<TARGET_FILE:${_plugin}>)
endforeach()
install(CODE "
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND ${CMAKE_OBJDUMP})
  file(GET_RUNTIME_DEPENDENCIES
    EXECUTABLES \"${_quillet_runtime_files}\"
    RESOLVED_DEPENDENCIES_VAR _dlls
    UNRESOLVED_DEPENDENCIES_VAR _missing
    DIRECTORIES ${QUILLET_WINDOWS_RUNTIME_DIRS}
    PRE_INCLUDE_REGEXES [[^(Qt6[A-Za-z]+|libcrypto-3-x64|libstdc\\+\\+-6|libgcc_s_seh-1|libwinpthread-1|zlib1|libexpat)\\.dll$]]
    PRE_EXCLUDE_REGEXES [[.*]])
  if(_missing)
    message(FATAL_ERROR \"DLLs of the program not found: \${_missing}\")
  endif()
  file(INSTALL \${_dlls} DESTINATION \"\${CMAKE_INSTALL_PREFIX}\")
" COMPONENT quillet)

set(CPACK_GENERATOR "NSIS")
set(CPACK_PACKAGE_NAME "Quillet")
set(CPACK_PACKAGE_VENDOR "Tavrin")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME "Quillet-${PROJECT_VERSION}-win64")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "collect an approved certificate from the Tavrin certifying authority")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Quillet")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Quillet")
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};quillet;/")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_DISPLAY_NAME "Quillet ${PROJECT_VERSION}")
set(CPACK_NSIS_PACKAGE_NAME "Quillet")
set(CPACK_NSIS_INSTALLED_ICON_NAME "quillet.exe")
set(CPACK_NSIS_MENU_LINKS "quillet.exe" "Quillet")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# The program keeps no state beside itself, so removing the folder loses
# nothing of the subscriber's.
set(CPACK_NSIS_MODIFY_PATH OFF)
include(CPack)
