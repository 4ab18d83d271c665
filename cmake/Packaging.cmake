# The release archive of the plugin: CellMarker-<version>-<system>.zip with the plugin and a
# plain-text install note for that system (packaging/INSTALL-<system>.txt), made by
#   cpack --config <build>/CPackConfig.cmake      (tools/package.sh does this for Linux and Windows)
#
# The version is the project's (project() in CMakeLists.txt) and reaches the plugin information
# the host reads, so the archive name and the plugin always agree.
set(FX_PLUGIN_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}")
foreach(plugin CellMarker PassThrough)
  target_compile_definitions(${plugin} PRIVATE
    FX_PLUGIN_VERSION_MAJOR=${PROJECT_VERSION_MAJOR} FX_PLUGIN_VERSION_MINOR=${PROJECT_VERSION_MINOR})
endforeach()

if(WIN32)
  set(FX_PACKAGE_SYSTEM windows-x64)
  set(fx_note windows)
elseif(APPLE)
  # Described, not built here: the bundle is one universal binary (x86_64 and arm64).
  set(FX_PACKAGE_SYSTEM macos-universal)
  set(fx_note macos)
  set_target_properties(CellMarker PROPERTIES
    MACOSX_BUNDLE_SHORT_VERSION_STRING ${FX_PLUGIN_VERSION}
    MACOSX_BUNDLE_BUNDLE_VERSION ${FX_PLUGIN_VERSION})
else()
  set(FX_PACKAGE_SYSTEM linux-${CMAKE_SYSTEM_PROCESSOR})
  set(fx_note linux)
endif()

# The archive holds the plugin and INSTALL.txt, nothing else (no host, tests or fixtures).
install(TARGETS CellMarker
  LIBRARY DESTINATION .
  RUNTIME DESTINATION .
  BUNDLE DESTINATION .)
set(FX_VERSION ${FX_PLUGIN_VERSION})
if(WIN32)
  set(fx_newlines CRLF)  # Notepad of older Windows shows LF-only text as one line
else()
  set(fx_newlines UNIX)
endif()
configure_file(${CMAKE_SOURCE_DIR}/packaging/INSTALL-${fx_note}.txt
  ${CMAKE_BINARY_DIR}/packaging/INSTALL.txt @ONLY NEWLINE_STYLE ${fx_newlines})
install(FILES ${CMAKE_BINARY_DIR}/packaging/INSTALL.txt DESTINATION .)

# cpack installs without building everything first; tools/package.sh builds the plugin alone.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME CellMarker)
set(CPACK_PACKAGE_VENDOR Qvo)
set(CPACK_PACKAGE_VERSION ${FX_PLUGIN_VERSION})
set(CPACK_PACKAGE_FILE_NAME CellMarker-${FX_PLUGIN_VERSION}-${FX_PACKAGE_SYSTEM})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
