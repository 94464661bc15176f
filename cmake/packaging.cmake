# The handheld release: charge-gp2x.zip, one folder charge/ to unzip onto the SD card, packed with
# zip (cmake/package_gp2x.cmake): the game and the measurement, each with its launcher. It packs only
# binaries the handheld can start, stripped; package-gp2x-test packs any build's binaries as they are,
# in the same layout, named as the test package it is.
find_program(CHARGE_ZIP zip)
function(charge_package target zip check)
    add_custom_target(${target}
        COMMAND ${CMAKE_COMMAND} -DBINARY=$<TARGET_FILE:charge> -DMEASURE=$<TARGET_FILE:charge-measure>
                -DCHECK=${check} -DSTRIP=${CMAKE_STRIP}
                -DSOURCE=${PROJECT_SOURCE_DIR} -DVERSION=${PROJECT_VERSION} -DZIP_PROGRAM=${CHARGE_ZIP}
                -DZIP=${CMAKE_BINARY_DIR}/${zip}
                -DWORK=${CMAKE_BINARY_DIR}/${target} -P ${PROJECT_SOURCE_DIR}/cmake/package_gp2x.cmake
        BYPRODUCTS ${CMAKE_BINARY_DIR}/${zip}
        COMMENT "Packing ${zip}"
        VERBATIM)
    add_dependencies(${target} charge charge-measure)
endfunction()
charge_package(package-gp2x charge-gp2x.zip ON)
charge_package(package-gp2x-test charge-gp2x-test.zip OFF)
