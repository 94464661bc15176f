# The allegro target: the handheld port's config script or flags (set by cmake/gp2x.cmake), else
# pkg-config.
add_library(allegro INTERFACE)
if(CHARGE_ALLEGRO_CONFIG)
    find_program(CHARGE_ALLEGRO_CONFIG_PATH NAMES ${CHARGE_ALLEGRO_CONFIG} HINTS ${CHARGE_ALLEGRO_CONFIG_HINTS})
    if(NOT CHARGE_ALLEGRO_CONFIG_PATH)
        message(FATAL_ERROR "cannot find ${CHARGE_ALLEGRO_CONFIG}, the config script of the handheld's "
                "Allegro port: install the port, put the script on the PATH, or pass "
                "-DGP2X_ALLEGRO_PREFIX=<where the port is installed>")
    endif()
    foreach(what cflags libs)
        execute_process(COMMAND ${CHARGE_ALLEGRO_CONFIG_PATH} --${what} OUTPUT_VARIABLE out
                        RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(failed)
            message(FATAL_ERROR "${CHARGE_ALLEGRO_CONFIG_PATH} --${what} failed (${failed})")
        endif()
        string(TOUPPER ${what} upper)
        set(CHARGE_ALLEGRO_${upper} "${out}")
    endforeach()
endif()
if(DEFINED CHARGE_ALLEGRO_LIBS)
    separate_arguments(cflags UNIX_COMMAND "${CHARGE_ALLEGRO_CFLAGS}")
    separate_arguments(libs UNIX_COMMAND "${CHARGE_ALLEGRO_LIBS}")
    # The library's headers are not ours to keep warning-free.
    foreach(flag ${cflags})
        if(flag MATCHES "^-I(.+)")
            target_include_directories(allegro SYSTEM INTERFACE "${CMAKE_MATCH_1}")
        else()
            target_compile_options(allegro INTERFACE "${flag}")
        endif()
    endforeach()
    target_link_libraries(allegro INTERFACE ${libs})
else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(ALLEGRO REQUIRED IMPORTED_TARGET allegro)
    target_link_libraries(allegro INTERFACE PkgConfig::ALLEGRO)
endif()

