# Installing the desktop game as Debian's games are laid out: the program in lib/games/charge/, a
# launcher as games/charge that starts it from its data's folder (the game loads data/ from the
# folder it is started in), the data in share/games/charge/, the menu entry (naming the launcher by
# its path), the icons at the sizes a menu shows (made by make_assets, as the other art), the
# software centre's metainfo, and the manual page in section 6.
# cmake --install build [--prefix DIR]; DESTDIR works too. debian/rules makes a package of it.
set(icons ${CMAKE_BINARY_DIR}/icons)
set(icon_sizes 16 24 32 48 64 128)
set(icon_files "")
set(icon_dirs "")
foreach(size ${icon_sizes})
    list(APPEND icon_files ${icons}/${size}x${size}/apps/charge.png)
    list(APPEND icon_dirs ${icons}/${size}x${size}/apps)
endforeach()
add_custom_command(OUTPUT ${icon_files}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dirs}
                   COMMAND make_assets --icons ${icons}
                   DEPENDS make_assets
                   COMMENT "Drawing the menu's icons")
add_custom_target(icons ALL DEPENDS ${icon_files})
# Whatever builds the game builds what installs with it, so cmake --install works after
# tools/play.sh (which builds the game alone) and after the package's build; the install itself
# builds nothing, as it may run as root in the player's build tree.
add_dependencies(charge icons)

# The software centre's description (AppStream). Its id is reverse-DNS, as appstreamcli asks, under
# the project's address (the Maintainer in debian/control). A screenshot there is a web address a
# software centre fetches: the project publishes docs/screenshot.png nowhere yet, so the metainfo
# names a screenshot only when the build is told where it is.
set(CHARGE_SCREENSHOT_URL "" CACHE STRING "The https:// address where docs/screenshot.png is published, for the \
software centre's metainfo; empty, the metainfo names no screenshot")
set(metainfo_id org.example.charge)
set(screenshots "")
if(CHARGE_SCREENSHOT_URL)
    if(NOT CHARGE_SCREENSHOT_URL MATCHES "^https?://[^ <>&\"]+$")
        message(FATAL_ERROR "CHARGE_SCREENSHOT_URL is '${CHARGE_SCREENSHOT_URL}': give the http:// or https:// "
                "address of docs/screenshot.png, or leave it empty")
    endif()
    set(screenshots "  <screenshots>
    <screenshot type=\"default\">
      <caption>The staircase of lamps, the charge and the light</caption>
      <image>${CHARGE_SCREENSHOT_URL}</image>
    </screenshot>
  </screenshots>
")
endif()
configure_file(desktop/charge.metainfo.xml.in ${CMAKE_BINARY_DIR}/${metainfo_id}.metainfo.xml @ONLY)

install(TARGETS charge RUNTIME DESTINATION lib/games/charge)
install(PROGRAMS desktop/charge DESTINATION games)
install(DIRECTORY data DESTINATION share/games/charge)
install(CODE "set(MENU_ENTRY \"${PROJECT_SOURCE_DIR}/desktop/charge.desktop\")")
install(SCRIPT cmake/install_menu_entry.cmake)
install(FILES ${CMAKE_BINARY_DIR}/${metainfo_id}.metainfo.xml DESTINATION share/metainfo)
foreach(size ${icon_sizes})
    install(FILES ${icons}/${size}x${size}/apps/charge.png DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES desktop/charge.6 DESTINATION share/man/man6)
