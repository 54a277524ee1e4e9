# Icons drawn from the page's logo at build time, and the install rules for
# the executable, its desktop entry and its icons.
include(GNUInstallDirs)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)

set(LOGO ${CMAKE_SOURCE_DIR}/ui/logo.svg)
set(ICON_FILES)
foreach(size 16 32 48 64 256)
  set(icon ${CMAKE_BINARY_DIR}/icons/${size}x${size}/tarvelo.png)
  add_custom_command(OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
    # Square whatever the logo's shape: scaled to fit, on a clear page.
    COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --keep-aspect-ratio
            --page-width=${size} --page-height=${size} --output=${icon} ${LOGO}
    DEPENDS ${LOGO}
    VERBATIM)
  list(APPEND ICON_FILES ${icon})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(icons ALL DEPENDS ${ICON_FILES})

install(TARGETS tarvelo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/app/tarvelo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${LOGO} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME tarvelo.svg)
