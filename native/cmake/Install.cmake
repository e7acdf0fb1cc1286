# Where `cmake --install` puts the application.
#
# Linux (the Debian package uses the prefix /usr):
#   bin/corvane                      the application
#   bin/cvn-invoke                   the command table without a window (support and scripts)
#   share/cvn-desktop/               the resource directory; the application finds it as
#                                    {executable}/../../share/cvn-desktop, so both programs
#                                    must stay in bin/
#   share/cvn-desktop/resources/runtime/        the offline runtime, when one was built into
#                                               native/resources/runtime/ before packaging: its
#                                               archive, else its unpacked directory
#   share/icons/hicolor/512x512/apps/com.corvane.desktop.png
#   share/applications/com.corvane.desktop.desktop
#   share/metainfo/com.corvane.desktop.metainfo.xml
#
# Apple platforms: Corvane.app, with Contents/Resources/icon.icns as the bundle icon and
# Contents/Resources/resources/runtime/ as the offline runtime bundle; cvn-invoke goes to bin/.
include(GNUInstallDirs)

set(CVN_IDENTIFIER "com.corvane.desktop")
set(CVN_RUNTIME_SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}/resources/runtime")

if(APPLE)
  set(CVN_BUNDLE_ICON "${CMAKE_CURRENT_SOURCE_DIR}/icons/icon.icns")
  target_sources(corvane PRIVATE "${CVN_BUNDLE_ICON}")
  set_source_files_properties("${CVN_BUNDLE_ICON}" PROPERTIES MACOSX_PACKAGE_LOCATION Resources)
  set_target_properties(corvane PROPERTIES
    MACOSX_BUNDLE TRUE
    OUTPUT_NAME "Corvane"
    MACOSX_BUNDLE_INFO_PLIST "${CMAKE_CURRENT_SOURCE_DIR}/packaging/Info.plist.in"
    MACOSX_BUNDLE_BUNDLE_NAME "Corvane"
    MACOSX_BUNDLE_GUI_IDENTIFIER "${CVN_IDENTIFIER}"
    MACOSX_BUNDLE_BUNDLE_VERSION "${PROJECT_VERSION}"
    MACOSX_BUNDLE_SHORT_VERSION_STRING "${PROJECT_VERSION}"
    MACOSX_BUNDLE_ICON_FILE "icon.icns"
    MACOSX_BUNDLE_INFO_STRING "${PROJECT_DESCRIPTION}")
  # The runtime bundle is a directory tree (and/or its zip): copied whole after each link.
  add_custom_command(TARGET corvane POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory
            "$<TARGET_BUNDLE_CONTENT_DIR:corvane>/Resources/resources/runtime"
    COMMAND ${CMAKE_COMMAND} -E copy_directory "${CVN_RUNTIME_SOURCE_DIR}"
            "$<TARGET_BUNDLE_CONTENT_DIR:corvane>/Resources/resources/runtime"
    COMMAND ${CMAKE_COMMAND} -E rm -f
            "$<TARGET_BUNDLE_CONTENT_DIR:corvane>/Resources/resources/runtime/.gitkeep"
    VERBATIM)
  install(TARGETS corvane BUNDLE DESTINATION .)
  install(TARGETS cvn-invoke RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
else()
  set(CVN_RESOURCE_DIR "${CMAKE_INSTALL_DATADIR}/cvn-desktop")
  install(TARGETS corvane cvn-invoke RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The directory is created even when no bundle was built, so its place is always visible.
  install(DIRECTORY DESTINATION "${CVN_RESOURCE_DIR}/resources/runtime")
  # The offline runtime ships once: as its archive when one was built (the installer unpacks
  # it), else as the unpacked directory. Both would double a package of hundreds of megabytes.
  install(CODE "
    set(runtime_source \"${CVN_RUNTIME_SOURCE_DIR}\")
    set(runtime_target \"\${CMAKE_INSTALL_PREFIX}/${CVN_RESOURCE_DIR}/resources/runtime\")
    if(EXISTS \"\${runtime_source}/${CVN_PLATFORM_TAG}.zip\")
      file(INSTALL \"\${runtime_source}/${CVN_PLATFORM_TAG}.zip\" DESTINATION \"\${runtime_target}\")
    elseif(IS_DIRECTORY \"\${runtime_source}/${CVN_PLATFORM_TAG}\")
      file(INSTALL \"\${runtime_source}/${CVN_PLATFORM_TAG}\" DESTINATION \"\${runtime_target}\"
           USE_SOURCE_PERMISSIONS)
    endif()")
  install(FILES icons/icon-512.png
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/512x512/apps"
          RENAME "${CVN_IDENTIFIER}.png")
  install(FILES "packaging/${CVN_IDENTIFIER}.desktop"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
  # Software centres list the application from its AppStream record.
  install(FILES "packaging/${CVN_IDENTIFIER}.metainfo.xml"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
endif()
