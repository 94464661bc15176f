# The handheld release's checks (gp2x:), from the desktop's tree: the release built by the handheld's
# own toolchain, and the emulated handheld made from it (tools/test.sh makes all three). Each is
# handed to the checks in the environment, so that an empty one stays an argument: without it, the
# check says why and is skipped (exit 77).
set(CHARGE_GP2X_RELEASE "" CACHE PATH "Build tree of the handheld release, to check")
set(CHARGE_OPEN2X "" CACHE PATH "Prefix of the handheld's toolchain that built it")
set(CHARGE_EMULATOR "" CACHE PATH "The emulated handheld made from the release, to boot")
set(gp2x_environment "CHARGE_GP2X_RELEASE=${CHARGE_GP2X_RELEASE}" "CHARGE_OPEN2X=${CHARGE_OPEN2X}")

# gp2x_check(NAME COMMAND...)
function(gp2x_check name)
    add_test(NAME gp2x:${name} COMMAND ${ARGN})
    set_tests_properties(gp2x:${name} PROPERTIES SKIP_RETURN_CODE 77 ENVIRONMENT "${gp2x_environment}")
endfunction()

set(release ${CMAKE_CURRENT_SOURCE_DIR}/gp2x_release_test.sh)
gp2x_check(BuiltByGcc402AndBinutils2161AsGnu98 ${release} toolchain)
gp2x_check(MissingCompilerOrConfigScriptIsNamedOnce ${release} missing)
gp2x_check(ReleaseIsStaticArmOldAbiForLinux2 ${release} binary)
gp2x_check(ReleaseHoldsNoInstructionNewerThanArmv4T ${release} armv4t)
gp2x_check(ReleaseHoldsNoPacingCode ${release} unpaced ${PROJECT_BINARY_DIR}/CMakeFiles/platform.dir/src/pacing.cpp.o)
gp2x_check(ReleaseNeverAsksTheHandheldsScreenDriverForTheRetrace ${release} screen-ioctls)
gp2x_check(HelpAndBadIntervalsUnderQemuArmv4T ${release} usage)
gp2x_check(FrameCostsWithinOnePercentOfTheBareLoopOnArmv4T ${release} cost)
gp2x_check(ModelledFrameRateIsTheOneTheDocsAndThePaceGive ${release} model ${PROJECT_SOURCE_DIR})
gp2x_check(FramesOnArmv4TEqualTheDesktops ${release} frames $<TARGET_FILE:frame_dump> ${PROJECT_SOURCE_DIR})
gp2x_check(ReleaseZipHasTheLauncherLayoutAndTheCheckedBinary ${package_test} release ${PROJECT_SOURCE_DIR})
gp2x_check(PackageRefusesTheReleaseAskingForANewerKernel ${package_test} kernel ${PROJECT_SOURCE_DIR})
gp2x_check(TwoPacksOfTheReleaseAreTheSameZip ${package_test} reproducible ${PROJECT_SOURCE_DIR})
# Both run tools/handheld/arm-frame-cost.sh, in its one folder.
set_tests_properties(gp2x:FrameCostsWithinOnePercentOfTheBareLoopOnArmv4T gp2x:ModelledFrameRateIsTheOneTheDocsAndThePaceGive
                     PROPERTIES RESOURCE_LOCK arm-frame-cost)
set_tests_properties(gp2x:ReleaseZipHasTheLauncherLayoutAndTheCheckedBinary
                     gp2x:PackageRefusesTheReleaseAskingForANewerKernel gp2x:TwoPacksOfTheReleaseAreTheSameZip
                     PROPERTIES RESOURCE_LOCK gp2x-package)

# The release on the emulated handheld. Its waits follow the emulator's pace, so nothing else runs
# beside it.
add_executable(emulator_test emulator_test.cpp)
target_compile_definitions(emulator_test PRIVATE CHARGE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                           CHARGE_EMULATOR="${CHARGE_EMULATOR}" CHARGE_FRAME_DUMP="$<TARGET_FILE:frame_dump>")
target_link_libraries(emulator_test PRIVATE test_env GTest::gtest_main)
gtest_discover_tests(emulator_test TEST_PREFIX "gp2x:" DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 180 RUN_SERIAL ON)
