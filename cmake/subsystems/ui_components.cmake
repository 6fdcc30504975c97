# Subsystem 9: the perform view's larger components.

# The onset detector needs no display: its tests build it on their own, so they also run in the
# configurations without a GUI (sanitizers).
verod_add_test(ui_transient_detector_tests
    SOURCES
        ${CMAKE_SOURCE_DIR}/src/UI/Components/TransientDetector.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Components/TransientDetectorTest.cpp
    LINKS verod_dsp)

# The keyboard follows running phrases through the phrase player's listener list, which the
# message thread changes while the audio thread calls it.
verod_add_test(ui_phrase_listener_threaded_tests
    SOURCES ${CMAKE_SOURCE_DIR}/tests/Core/Phrase/PhrasePlayerListenerThreadTest.cpp
    LINKS verod_sampler
    THREADED)

if(NOT VEROD_GUI)
    return()
endif()

verod_add_library(verod_ui_components GUI
    SOURCES
        ${CMAKE_SOURCE_DIR}/src/UI/Components/CustomKeyboardComponent.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Components/CustomKeyboardNote.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Components/KeyChoiceComponent.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Components/LfoDisplayComponent.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Components/OutputMeterSlider.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Components/PhraseDisplayComponent.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Components/SampleDisplayComponent.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Components/TransientDetector.cpp
    LINKS verod_ui_style verod_plugin verod_plugin_binding verod_dsp)

verod_add_test(verod_ui_components_tests GUI NO_MAIN
    SOURCES
        ${CMAKE_SOURCE_DIR}/tests/UI/Components/ComponentsTestMain.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/XlibSetup.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Components/CustomKeyboardComponentTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Components/CustomKeyboardNoteTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Components/KeyChoiceComponentTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Components/LfoDisplayComponentTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Components/OutputMeterSliderTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Components/PhraseDisplayComponentTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Components/SampleDisplayComponentTest.cpp
    LINKS verod_ui_components verod_test_fixtures X11)

verod_add_benchmark(ui_components_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/UI/Components/WaveformAnalysisBench.cpp
    LINKS verod_ui_components)
