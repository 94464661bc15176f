# libFuzzer targets through the library's own loaders: tools/quality/fuzz.sh builds them with clang against
# an Allegro built with AddressSanitizer and libFuzzer's coverage.
option(CHARGE_FUZZ "Build the fuzz targets (clang)" OFF)
if(CHARGE_FUZZ)
    foreach(kind tga wav)
        add_executable(fuzz_${kind} fuzz/fuzz_${kind}.cpp)
        target_include_directories(fuzz_${kind} PRIVATE fuzz tests/helpers)
        target_link_options(fuzz_${kind} PRIVATE -fsanitize=fuzzer)
        target_link_libraries(fuzz_${kind} PRIVATE game)
    endforeach()
    add_executable(make_fuzz_seeds fuzz/make_fuzz_seeds.cpp)
    target_include_directories(make_fuzz_seeds PRIVATE tests/helpers)
endif()
