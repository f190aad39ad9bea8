# Installation and the Windows installer (NSIS, through CPack).
#
# `cpack -G NSIS` (scripts/windows.sh) makes Quillet-<version>-win64.exe. It
# holds the program, the DLLs it loads (Qt, libcrypto and the compiler's
# runtime) and two platform plugins: the windows one for the
# subscriber's desktop and the offscreen one, with which the program can
# show its first screen with no display (a check after installation).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

install(TARGETS quillet RUNTIME DESTINATION . COMPONENT quillet)
set(_quillet_plugins Qt6::QWindowsIntegrationPlugin Qt6::QOffscreenIntegrationPlugin)
foreach(_plugin IN LISTS _quillet_plugins)
  install(FILES $<TARGET_FILE:${_plugin}> DESTINATION platforms COMPONENT quillet)
endforeach()

# The DLLs the program and the plugins import, besides what Windows itself
# provides (kernel32, user32, ws2_32, ...), which is never shipped. Found in
# the libraries' prefix and the compiler's runtime; the installer's test
# starts the installed program with no other DLL folder, so a DLL missing
# here fails it.
set(_quillet_dlls Qt6Core Qt6Gui Qt6Widgets libcrypto-3-x64 libstdc++-6 libgcc_s_seh-1 libwinpthread-1)
foreach(_dll IN LISTS _quillet_dlls)
  find_file(_quillet_dll_${_dll} ${_dll}.dll PATHS ${QUILLET_WINDOWS_RUNTIME_DIRS} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT _quillet_dll_${_dll})
    message(FATAL_ERROR "${_dll}.dll not found in ${QUILLET_WINDOWS_RUNTIME_DIRS}")
  endif()
  install(FILES ${_quillet_dll_${_dll}} DESTINATION . COMPONENT quillet)
endforeach()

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
# A 64-bit installer (NSIS's amd64 stubs): a 64-bit program needs no 32-bit
# layer to be installed, and none gets the 32-bit registry and folder views.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_DISPLAY_NAME "Quillet ${PROJECT_VERSION}")
set(CPACK_NSIS_PACKAGE_NAME "Quillet")
set(CPACK_NSIS_INSTALLED_ICON_NAME "quillet.exe")
set(CPACK_NSIS_MENU_LINKS "quillet.exe" "Quillet")
# The program keeps no state beside itself, so removing the folder loses
# nothing of the subscriber's.
set(CPACK_NSIS_MODIFY_PATH OFF)
include(CPack)
