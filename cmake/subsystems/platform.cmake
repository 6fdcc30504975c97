# The platform support under both the engine and the effects: the instruction-set clones, the CPU
# feature check, and the process-wide FFTW planner lock with the planner's headroom check (plain
# C++, no JUCE).
verod_add_library(verod_platform NO_JUCE
    SOURCES
        ${CMAKE_SOURCE_DIR}/src/Platform/CpuFeatures.cpp
        ${CMAKE_SOURCE_DIR}/src/Platform/FftwPlanner.cpp)
pkg_check_modules(VEROD_PLATFORM_FFTW REQUIRED IMPORTED_TARGET fftw3f)
target_link_libraries(verod_platform PUBLIC PkgConfig::VEROD_PLATFORM_FFTW)

verod_add_test(platform_tests
    SOURCES ${CMAKE_SOURCE_DIR}/tests/Platform/CpuFeaturesTest.cpp
    LINKS verod_platform)
