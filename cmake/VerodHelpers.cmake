# Helpers shared by every subsystem file in cmake/subsystems.

add_library(verod_warnings INTERFACE)
target_compile_options(verod_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
    -Wcast-align -Wunused -Wnull-dereference -Wdouble-promotion -Wformat=2
    -Wno-missing-field-initializers)

# Our own sources see JUCE's headers as system headers, so warnings stay about our code.
add_library(verod_juce INTERFACE)
target_link_libraries(verod_juce INTERFACE juce_modules)
target_include_directories(verod_juce SYSTEM INTERFACE $<TARGET_PROPERTY:juce_modules,INCLUDE_DIRECTORIES>)

set(VEROD_THREADED_TESTS "" CACHE INTERNAL "")

function(_verod_parse prefix)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "GUI;THREADED;NO_JUCE;NO_MAIN;UNTESTED" "" "SOURCES;LINKS;INCLUDES;SERIAL")
    foreach(name GUI THREADED NO_JUCE NO_MAIN UNTESTED SOURCES LINKS INCLUDES SERIAL)
        set(${prefix}_${name} "${ARG_${name}}" PARENT_SCOPE)
    endforeach()
endfunction()

# verod_add_library(<target> SOURCES ... [LINKS ...] [GUI] [NO_JUCE])
function(verod_add_library target)
    _verod_parse(ARG ${ARGN})
    if(ARG_GUI AND NOT VEROD_GUI)
        return()
    endif()
    add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} PRIVATE verod_warnings PUBLIC ${ARG_LINKS} Threads::Threads)
    if(NOT ARG_NO_JUCE)
        target_link_libraries(${target} PUBLIC verod_juce)
    endif()
endfunction()

# verod_add_test(<name> SOURCES ... [LINKS ...] [GUI] [THREADED] [NO_MAIN] [SERIAL <test> ...])
# GUI tests need a display (CI runs ctest under xvfb-run); THREADED tests also run under
# ThreadSanitizer through the threaded_tests target. SERIAL names the tests that move the
# display's own pointer: ctest runs them alone, as every GUI test on that display would see its
# windows entered and left.
function(verod_add_test name)
    _verod_parse(ARG ${ARGN})
    if(ARG_GUI AND NOT VEROD_GUI)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE verod_warnings ${ARG_LINKS} GTest::gtest GTest::gmock)
    if(NOT ARG_NO_MAIN)
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    set(labels nogui)
    if(ARG_GUI)
        set(labels gui)
    endif()
    if(ARG_THREADED)
        list(APPEND labels threaded)
    endif()
    gtest_discover_tests(${name}
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
        DISCOVERY_TIMEOUT 120
        TEST_LIST ${name}_TESTS)
    # List-valued properties do not survive gtest_discover_tests' PROPERTIES (each element
    # becomes an argument of its own), so they are set by a script that ctest runs after the
    # discovered tests are defined.
    set(properties_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
    set(environment "VEROD_BUILD_DIR=${CMAKE_BINARY_DIR};VEROD_SOURCE_DIR=${CMAKE_SOURCE_DIR};LP_NUM_THREADS=2")
    file(WRITE ${properties_file}
        "if(${name}_TESTS)\n"
        "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\" ENVIRONMENT \"${environment}\")\n"
        "endif()\n")
    foreach(test IN LISTS ARG_SERIAL)
        file(APPEND ${properties_file}
            "list(FIND ${name}_TESTS \"${test}\" at)\n"
            "if(NOT at EQUAL -1)\n"
            "  set_tests_properties(\"${test}\" PROPERTIES RUN_SERIAL TRUE)\n"
            "endif()\n")
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties_file})
    if(ARG_THREADED)
        set(VEROD_THREADED_TESTS ${VEROD_THREADED_TESTS} ${name} CACHE INTERNAL "")
        if(NOT TARGET threaded_tests)
            add_custom_target(threaded_tests)
        endif()
        add_dependencies(threaded_tests ${name})
    endif()
endfunction()

# verod_add_benchmark(<name> SOURCES ... [LINKS ...])
function(verod_add_benchmark name)
    if(NOT VEROD_BENCH)
        return()
    endif()
    _verod_parse(ARG ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/bench ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE verod_warnings ${ARG_LINKS})
    if(NOT ARG_NO_MAIN)
        target_link_libraries(${name} PRIVATE benchmark::benchmark_main)
    else()
        target_link_libraries(${name} PRIVATE benchmark::benchmark)
    endif()
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# verod_add_tool(<name> SOURCES ... [LINKS ...] [GUI] [UNTESTED])
# Only the tools' command-line conventions test runs an UNTESTED tool, so the sanitizer builds
# leave it out.
function(verod_add_tool name)
    _verod_parse(ARG ${ARGN})
    if((ARG_GUI AND NOT VEROD_GUI) OR (ARG_UNTESTED AND VEROD_SANITIZE))
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tools)
    target_link_libraries(${name} PRIVATE verod_warnings verod_command_line ${ARG_LINKS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
endfunction()

# verod_add_fuzzer(<name> SOURCES ... [LINKS ...])
# The sources define LLVMFuzzerTestOneInput (and may define LLVMFuzzerInitialize). Every build
# makes <name>_regression, a plain main that replays fuzz/regressions/<name> and the generated
# reproducers (ctest runs it); with VEROD_FUZZ also <name>, the libFuzzer binary, whose seed
# corpus the build writes to fuzz/seeds/<name>.
function(verod_add_fuzzer name)
    _verod_parse(ARG ${ARGN})
    set(targets ${name}_regression)
    add_executable(${name}_regression ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/fuzz/FuzzRegressionMain.cpp)
    if(VEROD_FUZZ)
        list(APPEND targets ${name})
        add_executable(${name} ${ARG_SOURCES})
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
        add_dependencies(fuzzers ${name})
    endif()
    foreach(target IN LISTS targets)
        target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/fuzz)
        target_link_libraries(${target} PRIVATE verod_warnings ${ARG_LINKS})
        set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
        add_dependencies(${target} fuzz_inputs)
    endforeach()
    set(inputs ${CMAKE_BINARY_DIR}/fuzz/reproducers/${name})
    if(EXISTS ${CMAKE_SOURCE_DIR}/fuzz/regressions/${name})
        list(APPEND inputs ${CMAKE_SOURCE_DIR}/fuzz/regressions/${name})
    endif()
    add_test(NAME ${name}_regressions COMMAND ${name}_regression ${inputs} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(${name}_regressions PROPERTIES LABELS "nogui;fuzz" TIMEOUT 300)
endfunction()

include(GoogleTest)

# verod_precompile_juce(<target>)
# For targets with many sources that all reach the processor and DSP headers: those headers are
# parsed once into a precompiled header instead of in every source (about 3 s of each compile).
# Each precompiled header is large (~300 MB), so only targets with many such sources use one.
function(verod_precompile_juce target)
    target_precompile_headers(${target} PRIVATE
        <juce_audio_processors/juce_audio_processors.h>
        <juce_dsp/juce_dsp.h>)
endfunction()
