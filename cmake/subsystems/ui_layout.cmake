# Subsystem 10: the editor window, the main editor with its views and switching rules, the
# OpenGL frame, the preset bar, browser and save overlay.
if(NOT VEROD_GUI)
    return()
endif()

# The visualiser's tests still name the processor library by its start-up name.
if(NOT TARGET verod_app_processor AND TARGET verod_plugin)
    add_library(verod_app_processor ALIAS verod_plugin)
endif()

verod_add_library(verod_ui_layout GUI
    SOURCES
        ${CMAKE_SOURCE_DIR}/src/UI/Layout/BackgroundComponent.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Layout/FXPerformSection.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Layout/KeyboardSection.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Layout/MainEditorComponent.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Layout/MainEditorFrame.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Layout/PluginEditor.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Layout/SaveScreen.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Layout/TopBarComponent.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Layout/VisualiserFeed.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Preset/FavoriteButton.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Preset/PresetCombo.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Preset/PresetIconButtons.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Preset/PresetWindow.cpp
    LINKS verod_plugin verod_ui_style verod_ui_components verod_ui_rendering verod_ui_editpage)

# Every test runs against a real processor on a generated 14-sample bank and a small preset
# library, under a temporary HOME.
verod_add_test(verod_ui_layout_tests GUI NO_MAIN
    SOURCES
        ${CMAKE_SOURCE_DIR}/tests/UI/Layout/EditorTestMain.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Layout/EditorFixture.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/XlibSetup.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Layout/PluginEditorTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Layout/MainEditorComponentTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Layout/VisualiserFeedTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Layout/FramePacerTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Layout/FXPerformSectionTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Layout/SaveScreenTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Preset/PresetWindowTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Layout/EditorSnapshotTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Layout/EditorMemoryTest.cpp
    LINKS verod_ui_layout verod_test_fixtures X11
    SERIAL PresetBrowserTest.ARowIsHighlightedWholeWhenThePointerGoesStraightOntoItsHeart
           EditorFramesTest.AnOpenMenuIsDrawnByTheFrame)
if(TARGET verod_ui_layout_tests)
    target_compile_definitions(verod_ui_layout_tests PRIVATE VEROD_SNAPSHOT_DIR="${CMAKE_BINARY_DIR}/snapshots")
endif()

# Editor open time and the preset browser over 2,000 presets (run under xvfb-run -a).
verod_add_benchmark(ui_layout_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/UI/Layout/EditorBench.cpp
    LINKS verod_ui_layout verod_test_fixtures
    NO_MAIN)

# The editor's CPU with the visualiser running and stopped, idle and playing (run under xvfb-run -a).
verod_add_benchmark(ui_editor_cpu_bench
    SOURCES
        ${CMAKE_SOURCE_DIR}/bench/UI/Layout/EditorCpuBench.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/XlibSetup.cpp
    LINKS verod_ui_layout verod_test_fixtures X11
    NO_MAIN)

# The whole instrument under the audio-thread guard, its editor on screen: it needs the editor
# library, hence its place here.
verod_add_test(plugin_performance_tests GUI NO_MAIN
    SOURCES
        ${CMAKE_SOURCE_DIR}/tests/UI/Layout/EditorTestMain.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Layout/EditorFixture.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/XlibSetup.cpp
        ${CMAKE_SOURCE_DIR}/tests/Plugin/AudioThreadPerformanceTest.cpp
    LINKS verod_ui_layout verod_test_fixtures verod_test_support X11)
