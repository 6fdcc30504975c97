# Subsystem 7: the processor, its macro chain, state and the audio block.
verod_add_library(verod_plugin
    SOURCES
        ${CMAKE_SOURCE_DIR}/src/Plugin/MacroDspManager.cpp
        ${CMAKE_SOURCE_DIR}/src/Plugin/PluginProcessor.cpp
    LINKS
        verod_core
        verod_parameters
        verod_banks
        verod_dsp
        verod_effect_params
        verod_plugin_state
        verod_plugin_binding
        verod_sampler)
# The start-up placeholder's name, still linked by targets written against it.
add_library(verod_app_processor ALIAS verod_plugin)

verod_add_test(plugin_tests
    SOURCES
        ${CMAKE_SOURCE_DIR}/tests/Plugin/MacroDspManagerTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Plugin/PluginProcessorTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Plugin/ProcessorTestMain.cpp
    LINKS verod_plugin verod_test_fixtures
    NO_MAIN)

# Builds a bank under its own temporary HOME and plays it through the whole processor; the
# sampler's worker and the samples' decode threads run beside the blocks.
verod_add_test(plugin_end_to_end_tests
    SOURCES
        ${CMAKE_SOURCE_DIR}/tests/Plugin/PluginProcessorEndToEndTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Plugin/ProcessorTestMain.cpp
    LINKS verod_plugin verod_test_fixtures verod_test_support
    NO_MAIN
    THREADED)

# The demo bank a new user starts with: make-demo-bank OUT.sbe
verod_add_tool(make-demo-bank
    SOURCES ${CMAKE_SOURCE_DIR}/tools/make-demo-bank/main.cpp
    LINKS verod_test_fixtures verod_juce)

# Offline rendering of a MIDI file through the whole instrument.
verod_add_tool(verod-render
    SOURCES ${CMAKE_SOURCE_DIR}/tools/verod-render/main.cpp
    LINKS verod_plugin)

verod_add_benchmark(plugin_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/Plugin/ProcessorBench.cpp
    LINKS verod_plugin verod_test_fixtures)

# A scripted performance at 128 and 64 frames: worst block in thread CPU time, blocks over budget.
verod_add_benchmark(performance_bench NO_MAIN
    SOURCES ${CMAKE_SOURCE_DIR}/bench/Plugin/PerformanceBench.cpp
    LINKS verod_plugin verod_test_fixtures)

# Heap of the prepared voices and resident memory over rebuilds, state loads and assignments.
verod_add_benchmark(memory_bench NO_MAIN
    SOURCES ${CMAKE_SOURCE_DIR}/bench/Plugin/MemoryBench.cpp
    LINKS verod_plugin verod_test_fixtures)
