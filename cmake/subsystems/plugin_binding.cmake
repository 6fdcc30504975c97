# Subsystem 7, key binding and phrase state: the bank and phrase state handlers, the sample
# preview player and the editor's note selection from MIDI.
verod_add_library(verod_plugin_binding
    SOURCES
        ${CMAKE_SOURCE_DIR}/src/Plugin/BankStateHandler.cpp
        ${CMAKE_SOURCE_DIR}/src/Plugin/PhraseStateHandler.cpp
        ${CMAKE_SOURCE_DIR}/src/Plugin/SamplePreviewPlayer.cpp
        ${CMAKE_SOURCE_DIR}/src/Plugin/MidiNoteSelection.cpp
    LINKS
        verod_core
        verod_banks
        verod_sampler)

verod_add_test(plugin_binding_tests
    SOURCES
        ${CMAKE_SOURCE_DIR}/tests/Plugin/BankStateHandlerTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Plugin/PhraseStateHandlerTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Plugin/SamplePreviewPlayerTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Plugin/MidiNoteSelectionTest.cpp
    LINKS verod_plugin_binding verod_test_fixtures)

verod_add_test(plugin_binding_threaded_tests
    SOURCES
        ${CMAKE_SOURCE_DIR}/tests/Plugin/PhraseStateHandlerThreadTest.cpp
    LINKS verod_plugin_binding
    THREADED)

# The same classes inside the whole processor, on generated banks under a temporary HOME.
verod_add_test(plugin_binding_processor_tests
    SOURCES
        ${CMAKE_SOURCE_DIR}/tests/Plugin/PluginProcessorBindingTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Plugin/ProcessorTestMain.cpp
    LINKS verod_plugin verod_test_fixtures
    NO_MAIN)

verod_add_test(plugin_binding_processor_threaded_tests
    SOURCES
        ${CMAKE_SOURCE_DIR}/tests/Plugin/PluginProcessorBindingThreadTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Plugin/ProcessorTestMain.cpp
    LINKS verod_plugin verod_test_fixtures
    NO_MAIN
    THREADED)
