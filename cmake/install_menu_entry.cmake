# Run by cmake --install (cmake/install.cmake sets MENU_ENTRY): installs the menu entry with its
# Exec naming this install's launcher by path, PREFIX/games/charge, taken from the prefix the
# install is given. A bare `charge` starts only where PATH holds the launcher's folder: a prefix of
# the player's own never is, and root's PATH has no /usr/games.
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(launcher "${prefix}/games/charge")
# The menu's own quoting, as freedesktop.org defines a desktop entry's Exec key: a path with a
# reserved character goes in double quotes, with ", `, $ and \ escaped by a backslash; as a key
# file's value, each backslash is then written twice, and a % is written %%.
if(launcher MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" launcher "${launcher}")
    set(launcher "\"${launcher}\"")
endif()
string(REPLACE "\\" "\\\\" launcher "${launcher}")
string(REPLACE "%" "%%" launcher "${launcher}")

file(READ "${MENU_ENTRY}" entry)
string(REPLACE "\nExec=charge " "\nExec=${launcher} " installed "${entry}")
if(installed STREQUAL entry)
    message(FATAL_ERROR "${MENU_ENTRY} has no line 'Exec=charge ...' to name the launcher in")
endif()
set(destination "$ENV{DESTDIR}${prefix}/share/applications/charge.desktop")
message(STATUS "Installing: ${destination}")
file(WRITE "${destination}" "${installed}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${destination}")
