# Here the game itself is built as C++17 (its shared state is then a real atomic); its sources and
# those of the handheld's check programs, compiled once more as C++98 and thrown away, fail the
# build on anything the handheld's compilers would not take.
add_library(cxx98_check OBJECT ${CHARGE_SETTINGS_SOURCES} ${CHARGE_PAD_SOURCES} ${CHARGE_GAMEPAD_SOURCES}
            ${CHARGE_GAME_SOURCES} ${CHARGE_HANDHELD_SOURCES} ${CHARGE_DESKTOP_SOURCES} ${CHARGE_MAIN_SOURCES}
            ${CHARGE_MEASURE_SOURCES} ${CHARGE_MEASURE_MAIN_SOURCES} ${CHARGE_CHECK_PROGRAM_SOURCES})
target_include_directories(cxx98_check PRIVATE tests/programs tools/handheld/model)
target_link_libraries(cxx98_check PRIVATE gpio_pad)
set_target_properties(cxx98_check PROPERTIES CXX_STANDARD 98 CXX_EXTENSIONS ON)
target_compile_options(cxx98_check PRIVATE ${CHARGE_CXX98} -Werror=c++11-extensions -Werror=c++14-extensions
                       -Werror=c++17-extensions -Werror=c++20-extensions)
