# Packages made by `cpack` from a build directory: a Debian package on Linux, a disk image
# holding Corvane.app on Apple platforms. Package the shipped configuration only: a build with
# CVN_ALLOW_AUTOMATION would let any local WebDriver drive the window.
if(CVN_ALLOW_AUTOMATION)
  message(STATUS "CVN_ALLOW_AUTOMATION is ON: packages made from this build are test builds")
endif()

set(CPACK_PACKAGE_NAME "cvn-desktop")
set(CPACK_PACKAGE_VENDOR "Corvane")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "Sign in to Corvane, follow your accounts and their quotas, buy accounts, and configure the Codex CLI on this machine with one click.")
set(CPACK_PACKAGE_CONTACT "Corvane <support@corvane.example>")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Corvane")
set(CPACK_PACKAGE_ICON "${CMAKE_CURRENT_SOURCE_DIR}/icons/icon-512.png")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")

if(APPLE)
  set(CPACK_GENERATOR "DragNDrop")
  set(CPACK_PACKAGE_FILE_NAME "Corvane-${PROJECT_VERSION}")
else()
  set(CPACK_GENERATOR "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
  set(CPACK_DEBIAN_PACKAGE_SECTION "net")
  set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://corvane.example")
  # The library dependencies (GTK, WebKitGTK, libsecret, curl, libarchive, toml++, brotli...)
  # are computed from the installed binaries by dpkg-shlibdeps.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Every text of the window is Chinese: without a CJK font it is drawn as empty boxes, and
  # many desktops (and minimal installs) have none. dpkg-shlibdeps appends the libraries.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei")
  # The session lives in the Secret Service, which no shared library pulls in.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring")
endif()

include(CPack)
