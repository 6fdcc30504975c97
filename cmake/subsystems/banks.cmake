# Subsystem 3: sample-bank files, the XOR layer, metadata conversion and validation, runtime
# banks and samples with their decoded and resampled audio.
find_package(yaml-cpp REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)

juce_add_binary_data(verod_bank_schemas
    NAMESPACE Schema
    HEADER_NAME SampleBankSchemas.h
    SOURCES
        ${CMAKE_SOURCE_DIR}/resources/schemas/SampleBank_v1.json
        ${CMAKE_SOURCE_DIR}/resources/schemas/SampleBank_v2.json
        ${CMAKE_SOURCE_DIR}/resources/schemas/SampleBank_v3.json
        ${CMAKE_SOURCE_DIR}/resources/schemas/SampleBank_v4.json)
set_target_properties(verod_bank_schemas PROPERTIES POSITION_INDEPENDENT_CODE ON)

verod_add_library(verod_banks
    SOURCES
        ${CMAKE_SOURCE_DIR}/src/Core/Cipher/XORCipher.cpp
        ${CMAKE_SOURCE_DIR}/src/Core/Util/Yaml2Json.cpp
        ${CMAKE_SOURCE_DIR}/src/Core/Sampler/SampleBankFileReader.cpp
        ${CMAKE_SOURCE_DIR}/src/Core/Sampler/SampleBank.cpp
        ${CMAKE_SOURCE_DIR}/src/Core/Sampler/SampleBankManager.cpp
        ${CMAKE_SOURCE_DIR}/src/Core/Sample/Sample.cpp
        ${CMAKE_SOURCE_DIR}/src/Core/Sample/SampleOriginalData.cpp
        ${CMAKE_SOURCE_DIR}/src/Core/Sample/SamplePreProcessedData.cpp
        ${CMAKE_SOURCE_DIR}/src/Core/Sample/SampleRenderContext.cpp
    LINKS
        verod_core
        yaml-cpp
        nlohmann_json::nlohmann_json)
# Without exceptions the validator aborts the process on malformed input.
target_compile_definitions(verod_banks PRIVATE VALIJSON_USE_EXCEPTIONS=1)
target_link_libraries(verod_banks PRIVATE verod_bank_schemas)
# GCC 12 reports a false -Wrestrict inside libstdc++ when it inlines the validator's JSON-pointer
# code; the warning is not about our code.
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/Core/Sampler/SampleBankFileReader.cpp
    PROPERTIES COMPILE_OPTIONS $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)

# Builds ".sbe" banks in code; shared by the tests, benchmarks and tools that need banks.
verod_add_library(verod_test_fixtures
    SOURCES ${CMAKE_SOURCE_DIR}/tests/Support/FixtureBank.cpp
    LINKS verod_core)
target_include_directories(verod_test_fixtures PUBLIC ${CMAKE_SOURCE_DIR}/tests)

# Counts the threads a test's thread starts. Apart from the audio-thread guard, so a suite can
# link it without the guard's heap and lock wrappers.
verod_add_library(verod_thread_start_counter
    SOURCES ${CMAKE_SOURCE_DIR}/tests/Support/ThreadStartCounter.cpp
    LINKS ${CMAKE_DL_LIBS}
    NO_JUCE)
target_include_directories(verod_thread_start_counter PUBLIC ${CMAKE_SOURCE_DIR}/tests)

verod_add_test(verod_banks_cipher_tests
    SOURCES
        ${CMAKE_SOURCE_DIR}/tests/Core/Cipher/XORCipherTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Core/Cipher/EncryptedFileInputStreamTest.cpp
    LINKS verod_banks)

verod_add_test(verod_banks_yaml_tests
    SOURCES ${CMAKE_SOURCE_DIR}/tests/Core/Util/Yaml2JsonTest.cpp
    LINKS verod_banks)

verod_add_test(verod_banks_reader_tests
    SOURCES
        ${CMAKE_SOURCE_DIR}/tests/Core/Sampler/SampleBankFileReaderTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Core/Sampler/SampleBankSchemaTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Core/Sampler/SampleBankFileReaderFuzzTest.cpp
    LINKS verod_banks verod_test_fixtures)

# Banks start decode threads as they load, so these run under ThreadSanitizer too.
verod_add_test(verod_banks_bank_tests
    SOURCES
        ${CMAKE_SOURCE_DIR}/tests/Core/Sampler/SampleBankTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Core/Sampler/SampleBankManagerTest.cpp
    LINKS verod_banks verod_test_fixtures
    THREADED)

verod_add_test(verod_banks_sample_tests
    SOURCES
        ${CMAKE_SOURCE_DIR}/tests/Core/Sample/SampleTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Core/Sample/SampleRenderContextTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Support/ThreadStartCounterTest.cpp
    LINKS verod_banks verod_test_fixtures verod_thread_start_counter
    THREADED)

verod_add_benchmark(verod_bank_scan_benchmark
    SOURCES ${CMAKE_SOURCE_DIR}/bench/Core/SampleBankScanBenchmark.cpp
    LINKS verod_banks verod_test_fixtures
    NO_MAIN)
