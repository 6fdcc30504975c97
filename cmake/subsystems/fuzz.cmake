# Fuzz targets: their regression runners always, the libFuzzer binaries with VEROD_FUZZ (clang).
if(VEROD_FUZZ AND NOT TARGET fuzzers)
    add_custom_target(fuzzers)
endif()

# Seed corpora and the reproducers of past findings, written by the project's fixture code.
add_executable(make-fuzz-inputs ${CMAKE_SOURCE_DIR}/fuzz/MakeFuzzInputs.cpp)
target_include_directories(make-fuzz-inputs PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/fuzz)
target_link_libraries(make-fuzz-inputs PRIVATE verod_warnings verod_plugin verod_plugin_state verod_test_fixtures)
set_target_properties(make-fuzz-inputs PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/fuzz/inputs.stamp
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/fuzz/seeds ${CMAKE_BINARY_DIR}/fuzz/reproducers
    COMMAND make-fuzz-inputs ${CMAKE_BINARY_DIR}/fuzz
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/fuzz/inputs.stamp
    DEPENDS make-fuzz-inputs
    COMMENT "Writing the fuzz seed corpora and reproducers")
add_custom_target(fuzz_inputs DEPENDS ${CMAKE_BINARY_DIR}/fuzz/inputs.stamp)

verod_add_fuzzer(fuzz_bank_file
    SOURCES ${CMAKE_SOURCE_DIR}/fuzz/BankFileFuzzer.cpp
    LINKS verod_banks)

verod_add_fuzzer(fuzz_bank_metadata
    SOURCES ${CMAKE_SOURCE_DIR}/fuzz/BankMetadataFuzzer.cpp
    LINKS verod_banks verod_test_fixtures)

verod_add_fuzzer(fuzz_state
    SOURCES ${CMAKE_SOURCE_DIR}/fuzz/StateFuzzer.cpp
    LINKS verod_plugin verod_plugin_state verod_test_fixtures)

verod_add_fuzzer(fuzz_preferences
    SOURCES ${CMAKE_SOURCE_DIR}/fuzz/PreferencesFuzzer.cpp
    LINKS verod_plugin_state)

verod_add_fuzzer(fuzz_engine
    SOURCES ${CMAKE_SOURCE_DIR}/fuzz/EngineFuzzer.cpp
    LINKS verod_engine)
