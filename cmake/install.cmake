# Installing the desktop game as Debian's games are laid out: the program in lib/games/charge/, a
# launcher as games/charge that starts it from its data's folder (the game loads data/ from the
# folder it is started in), the data in share/games/charge/, the menu entry, the icons at the
# sizes a menu shows (made by make_assets, as the other art), and the manual page in section 6.
# cmake --install build [--prefix DIR]; DESTDIR works too. tools/install.sh makes a package of it.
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

install(TARGETS charge RUNTIME DESTINATION lib/games/charge)
install(PROGRAMS desktop/charge DESTINATION games)
install(DIRECTORY data DESTINATION share/games/charge)
install(FILES desktop/charge.desktop DESTINATION share/applications)
foreach(size ${icon_sizes})
    install(FILES ${icons}/${size}x${size}/apps/charge.png DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES desktop/charge.6 DESTINATION share/man/man6)
