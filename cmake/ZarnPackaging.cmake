# The data folder's fonts, the install rules and the Debian package.
#
# Installed layout (Linux, prefix /usr):
#   lib/zarn/zarn                  the host
#   lib/zarn/data/app.so           the application library, where the host looks for it
#   lib/zarn/data/fonts/           Manrope and its licence
#   bin/zarn                       a relative link to ../lib/zarn/zarn (the host resolves links
#                                  to find its data folder)
#   share/applications/zarn.desktop, share/icons/hicolor/scalable/apps/zarn.svg
# The host and its data folder are private files of the program, which Debian keeps under
# /usr/lib/<package> (/opt is for software outside the distribution's packaging). On Windows the
# host and "data" go to the root of the installation folder.

# Manrope ships with the terminal (SIL Open Font License): the build copies the font files and
# their licence into data/fonts, so a build folder runs with the same type as an installation.
find_path(ZARN_MANROPE_DIR Manrope-Regular.ttf
  PATHS /usr/share/fonts/truetype/manrope /usr/share/fonts/opentype/manrope
  DOC "Folder holding the Manrope font files that the data folder ships")
find_file(ZARN_MANROPE_LICENSE copyright
  PATHS /usr/share/doc/fonts-manrope NO_DEFAULT_PATH
  DOC "Manrope's licence, shipped beside the fonts")

set(ZARN_DATA_FONTS_DIR ${CMAKE_BINARY_DIR}/data/fonts)
set(ZARN_DATA_FONT_OUTPUTS)
if(ZARN_MANROPE_DIR)
  # The weights the screens use and no others: the host registers every file in data/fonts before
  # the first window, so an unused weight costs every start its registration.
  set(ZARN_MANROPE_FILES)
  foreach(weight Regular Medium SemiBold Bold ExtraBold)
    foreach(ext ttf otf)
      if(EXISTS ${ZARN_MANROPE_DIR}/Manrope-${weight}.${ext})
        list(APPEND ZARN_MANROPE_FILES ${ZARN_MANROPE_DIR}/Manrope-${weight}.${ext})
        break()
      endif()
    endforeach()
  endforeach()
  foreach(font IN LISTS ZARN_MANROPE_FILES)
    get_filename_component(name ${font} NAME)
    list(APPEND ZARN_DATA_FONT_OUTPUTS ${ZARN_DATA_FONTS_DIR}/${name})
    add_custom_command(OUTPUT ${ZARN_DATA_FONTS_DIR}/${name}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ZARN_DATA_FONTS_DIR}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${font} ${ZARN_DATA_FONTS_DIR}/${name}
      DEPENDS ${font} VERBATIM)
  endforeach()
  if(ZARN_MANROPE_LICENSE)
    list(APPEND ZARN_DATA_FONT_OUTPUTS ${ZARN_DATA_FONTS_DIR}/LICENSE-Manrope.txt)
    add_custom_command(OUTPUT ${ZARN_DATA_FONTS_DIR}/LICENSE-Manrope.txt
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ZARN_DATA_FONTS_DIR}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ZARN_MANROPE_LICENSE} ${ZARN_DATA_FONTS_DIR}/LICENSE-Manrope.txt
      DEPENDS ${ZARN_MANROPE_LICENSE} VERBATIM)
  else()
    message(WARNING "Manrope's licence was not found: the fonts are shipped without it")
  endif()
else()
  message(WARNING "Manrope was not found (Debian: fonts-manrope; elsewhere set ZARN_MANROPE_DIR): "
                  "the data folder ships no fonts and text falls back to the system's")
endif()
add_custom_target(zarn_fonts ALL DEPENDS ${ZARN_DATA_FONT_OUTPUTS})

if(WIN32)
  set(ZARN_INSTALL_APPDIR .)
else()
  set(ZARN_INSTALL_APPDIR lib/zarn)
endif()

install(TARGETS zarn RUNTIME DESTINATION ${ZARN_INSTALL_APPDIR})
# The import library of app.dll is of no use to anyone: the host finds the entry points at run time.
install(TARGETS app
  LIBRARY DESTINATION ${ZARN_INSTALL_APPDIR}/data
  RUNTIME DESTINATION ${ZARN_INSTALL_APPDIR}/data
  ARCHIVE DESTINATION ${ZARN_INSTALL_APPDIR}/data EXCLUDE_FROM_ALL)
if(ZARN_DATA_FONT_OUTPUTS)
  install(FILES ${ZARN_DATA_FONT_OUTPUTS} DESTINATION ${ZARN_INSTALL_APPDIR}/data/fonts)
endif()

if(UNIX AND NOT APPLE)
  # The launcher on the PATH: a relative link, so it holds for any installation prefix.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
  file(CREATE_LINK ../lib/zarn/zarn ${CMAKE_BINARY_DIR}/packaging/zarn SYMBOLIC)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/zarn DESTINATION bin)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/zarn.desktop DESTINATION share/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/zarn.svg DESTINATION share/icons/hicolor/scalable/apps)
endif()

# The Debian package: `cpack -G DEB` in the build folder (after building) writes zarn_<version>_<arch>.deb.
set(CPACK_PACKAGE_NAME zarn)
set(CPACK_PACKAGE_VENDOR zarn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Waiter terminal for restaurants")
set(CPACK_PACKAGE_DESCRIPTION
  "Waiters sign in with a PIN, see the shift's open orders as live table cards, take orders from the menu, send dishes to the kitchen and print prechecks. It talks to the restaurant's back-office server and keeps working while the network is gone.")
set(ZARN_PACKAGE_MAINTAINER "zarn maintainers <maintainers@zarn.invalid>" CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT ${ZARN_PACKAGE_MAINTAINER})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Without its debug information the package is 3 MB instead of 60 MB and builds in half the time;
# the build folder keeps the unstripped binaries for debugging.
set(CPACK_STRIP_FILES ON)
# The shared libraries' packages are found by dpkg-shlibdeps (dpkg-dev); the platform plug-ins that
# the toolkit loads at run time are not linked, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# A keyring keeps the device's credentials across restarts.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager")
include(CPack)

# packaging/zarn.ico (the Windows icon) is committed; `cmake --build build --target zarn_icon`
# writes it again from packaging/zarn.svg after the SVG changed.
add_executable(zarn_make_icon EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/packaging/make_icon.cpp)
target_link_libraries(zarn_make_icon PRIVATE Qt6::Gui Qt6::Svg zarn_options)
add_custom_target(zarn_icon
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:zarn_make_icon>
          ${PROJECT_SOURCE_DIR}/packaging/zarn.svg ${PROJECT_SOURCE_DIR}/packaging/zarn.ico
  DEPENDS zarn_make_icon VERBATIM)
