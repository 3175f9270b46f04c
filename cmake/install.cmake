# What `cmake --install` puts where, and the Debian package made from it
# (scripts/package). The programs find the resources relative to themselves
# (core/programInfo), so the tree works wherever it is unpacked.

# tarvik-mat73 reads MATLAB 7.3 files for the other two, found beside them
foreach(_program tarvik tarvik-batch tarvik-mat73)
  if(TARGET ${_program})
    install(TARGETS ${_program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/ DESTINATION ${TARVIK_INSTALL_RESOURCEDIR}
        PATTERN "generate-icons.sh" EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${TARVIK_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs DESTINATION ${TARVIK_INSTALL_DOCDIR})

if(TARGET tarvik)
  set(_desktop ${PROJECT_SOURCE_DIR}/desktop)
  install(FILES ${_desktop}/${TARVIK_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${_desktop}/${TARVIK_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  file(GLOB _icon_sizes RELATIVE ${_desktop}/icons/hicolor ${_desktop}/icons/hicolor/*)
  foreach(_size ${_icon_sizes})
    install(FILES ${_desktop}/icons/hicolor/${_size}/tarvik.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}/apps RENAME ${TARVIK_APP_ID}.png)
  endforeach()
  install(FILES ${_desktop}/icons/tarvik.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${TARVIK_APP_ID}.svg)
endif()

# Debian package. Its dependencies are the packages of the shared libraries
# the programs link (dpkg-shlibdeps), plus what is loaded by name at run time.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvik)
set(CPACK_PACKAGE_VENDOR "Tarvik developers")
set(CPACK_PACKAGE_CONTACT "Tarvik developers <tarvik@example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://tarvik.example.org")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "process, display and fit NMR data")
set(CPACK_PACKAGE_DESCRIPTION
  "Tarvik processes, displays and fits nuclear magnetic resonance data, with an emphasis on solid-state NMR. It reads Bruker, Varian/Agilent, JEOL, Magritek, Chemagnetics, NMRPipe, SIMPSON, JCAMP-DX, MATLAB and ASCII data. The package holds the desktop program and tarvik-batch, which runs the same processing from the command line.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# the plot font is chosen by name; the desktop opener shows the manual
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)
