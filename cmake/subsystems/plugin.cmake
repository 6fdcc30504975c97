# Subsystem 7: the processor, its macro chain, state and the audio block.
verod_add_library(verod_plugin
    SOURCES
        ${CMAKE_SOURCE_DIR}/src/Plugin/EffectSlots.cpp
        ${CMAKE_SOURCE_DIR}/src/Plugin/KeyAndPhraseParameters.cpp
        ${CMAKE_SOURCE_DIR}/src/Plugin/MacroChain.cpp
        ${CMAKE_SOURCE_DIR}/src/Plugin/MacroDspManager.cpp
        ${CMAKE_SOURCE_DIR}/src/Plugin/ModulationBridge.cpp
        ${CMAKE_SOURCE_DIR}/src/Plugin/OutputStage.cpp
        ${CMAKE_SOURCE_DIR}/src/Plugin/ParameterLayout.cpp
        ${CMAKE_SOURCE_DIR}/src/Plugin/PluginProcessor.cpp
        ${CMAKE_SOURCE_DIR}/src/Plugin/PluginProcessorChannels.cpp
        ${CMAKE_SOURCE_DIR}/src/Plugin/StateChangeFade.cpp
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
        ${CMAKE_SOURCE_DIR}/tests/Plugin/PluginProcessorHostThreadsTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Plugin/PluginProcessorChannelsTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Plugin/PluginProcessorHostInputTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Plugin/PluginProcessorPoisonedBankTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Plugin/StateChangeFadeTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Plugin/ProcessorTestMain.cpp
    LINKS verod_plugin verod_test_fixtures verod_test_support
    NO_MAIN
    THREADED)

# The demo bank a new user starts with: make-demo-bank OUT.sbe. The factory presets' level
# test plays it, so the sanitizer builds make it too.
verod_add_tool(make-demo-bank
    SOURCES ${CMAKE_SOURCE_DIR}/tools/make-demo-bank/main.cpp
    LINKS verod_test_fixtures verod_juce)

# The factory preset library, written through the processor's own state at build time:
#   make-factory-presets OUT_DIR
verod_add_tool(make-factory-presets
    SOURCES ${CMAKE_SOURCE_DIR}/tools/make-factory-presets/main.cpp
    LINKS verod_plugin)
set(VEROD_FACTORY_PRESET_DIR ${CMAKE_BINARY_DIR}/presets)
# The tool writes every preset; the default preset stands for all of them.
add_custom_command(OUTPUT ${VEROD_FACTORY_PRESET_DIR}/Basic/-INIT-.cvlp
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${VEROD_FACTORY_PRESET_DIR}
    COMMAND make-factory-presets ${VEROD_FACTORY_PRESET_DIR}
    DEPENDS make-factory-presets
    COMMENT "Writing the factory presets"
    VERBATIM)
add_custom_target(factory_presets ALL DEPENDS ${VEROD_FACTORY_PRESET_DIR}/Basic/-INIT-.cvlp)

# Loads each factory preset from the build tree into a processor and plays its first phrase;
# renders some of them with the message thread running at different paces, and at every rate.
verod_add_test(plugin_factory_presets_tests
    SOURCES
        ${CMAKE_SOURCE_DIR}/tests/Plugin/FactoryPresetsTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Plugin/PluginProcessorBoundedOutputTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Plugin/PluginProcessorDeterminismTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Plugin/ProcessorTestMain.cpp
    LINKS verod_plugin verod_test_fixtures
    NO_MAIN)
add_dependencies(plugin_factory_presets_tests factory_presets make-demo-bank)
target_include_directories(plugin_factory_presets_tests PRIVATE ${CMAKE_SOURCE_DIR}/tools)
target_compile_definitions(plugin_factory_presets_tests PRIVATE VEROD_DEMO_BANK_TOOL="$<TARGET_FILE:make-demo-bank>")

# Offline rendering of a MIDI file through the whole instrument.
verod_add_tool(verod-render
    SOURCES ${CMAKE_SOURCE_DIR}/tools/verod-render/main.cpp
    LINKS verod_plugin)

# Banks with one sample that cannot play, rendered by the built program.
verod_add_test(verod_render_tool_tests
    SOURCES ${CMAKE_SOURCE_DIR}/tests/Tools/VerodRenderTest.cpp
    LINKS verod_sampler_test_support verod_juce)
target_compile_definitions(verod_render_tool_tests PRIVATE VEROD_RENDER_TOOL="$<TARGET_FILE:verod-render>")
add_dependencies(verod_render_tool_tests verod-render factory_presets)

verod_add_benchmark(plugin_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/Plugin/ProcessorBench.cpp
    LINKS verod_plugin verod_test_fixtures)

# The audio-thread guard proves itself on planted faults.
verod_add_test(audio_thread_guard_tests
    SOURCES ${CMAKE_SOURCE_DIR}/tests/Support/AudioThreadGuardTest.cpp
    LINKS verod_test_support verod_juce)

# A scripted performance at 128 and 64 frames: worst block in thread CPU time, blocks over budget.
verod_add_benchmark(performance_bench NO_MAIN
    SOURCES ${CMAKE_SOURCE_DIR}/bench/Plugin/PerformanceBench.cpp
    LINKS verod_plugin verod_test_fixtures)

# Heap of the prepared voices and resident memory over rebuilds, state loads and assignments.
verod_add_benchmark(memory_bench NO_MAIN
    SOURCES ${CMAKE_SOURCE_DIR}/bench/Plugin/MemoryBench.cpp
    LINKS verod_plugin verod_test_fixtures)
