# Subsystem 7: presets, favourites and the preferences store.
verod_add_library(verod_plugin_state
    SOURCES
        ${CMAKE_SOURCE_DIR}/src/Plugin/AtomicFileWriter.cpp
        ${CMAKE_SOURCE_DIR}/src/Plugin/Preferences.cpp
        ${CMAKE_SOURCE_DIR}/src/Plugin/PresetManager.cpp
        ${CMAKE_SOURCE_DIR}/src/Plugin/FavoritesManager.cpp
    LINKS verod_core)

verod_add_test(plugin_state_tests
    SOURCES
        ${CMAKE_SOURCE_DIR}/tests/Plugin/AtomicFileWriterTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Plugin/PresetManagerTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Plugin/FavoritesManagerTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Plugin/PluginStateTestMain.cpp
    LINKS verod_plugin_state
    NO_MAIN)

# These run real background threads (file watchers, concurrent rescans) and also run under
# ThreadSanitizer.
verod_add_test(plugin_state_threaded_tests
    SOURCES
        ${CMAKE_SOURCE_DIR}/tests/Plugin/PreferencesTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Plugin/PresetManagerStressTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Plugin/PluginStateTestMain.cpp
    LINKS verod_plugin_state
    NO_MAIN
    THREADED)

verod_add_benchmark(plugin_state_bench
    SOURCES
        ${CMAKE_SOURCE_DIR}/bench/Plugin/PluginStateBench.cpp
    LINKS verod_plugin_state
    NO_MAIN)
