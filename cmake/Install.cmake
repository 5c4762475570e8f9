# What `cmake --install` puts on a Linux desktop: the editor, the command-line
# tool, a desktop entry so the editor shows in the application menu, its icon,
# the project files' type (so a file manager's double click on a .kmx opens
# it in the editor), and the example character for a first try.
include(GNUInstallDirs)

install(FILES ${CMAKE_SOURCE_DIR}/packaging/kinemorphica.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/kinemorphica-mime.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME kinemorphica.xml)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/kinemorphica.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/kinemorphica.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kinemorphica/examples)
install(FILES ${CMAKE_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The README links into docs/: install them beside it so the links hold.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
