# Subsystem 10: the edit page with its sample and phrase sections, the effects row, its effect
# panels, the global panel and the effect mode selector, and the lock that lets a sounding phrase
# disable the controls it drives (the main editor's effects pop-up uses it too).
if(NOT VEROD_GUI)
    return()
endif()

verod_add_library(verod_ui_editpage GUI
    SOURCES
        ${CMAKE_SOURCE_DIR}/src/UI/Layout/EditFXSection.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Layout/EditPanel.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Layout/EditPhraseSection.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Layout/EditSampleSection.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Layout/EditSection.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Layout/FXModeComboBox.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Layout/GlobalEditPanel.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Layout/ModulatedControlLock.cpp
    LINKS verod_plugin verod_ui_style verod_ui_components)

# A real processor on a generated 14-sample bank, under a temporary HOME.
verod_add_test(verod_ui_editpage_tests GUI NO_MAIN
    SOURCES
        ${CMAKE_SOURCE_DIR}/tests/UI/Layout/EditPageTestMain.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Layout/EditPageFixture.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/XlibSetup.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Layout/FXModeComboBoxTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Layout/EditPanelTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Layout/GlobalEditPanelTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Layout/EditFXSectionTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Layout/EditPhraseSectionTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Layout/EditSampleSectionTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Layout/EditSectionTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Layout/EditPageWindowTest.cpp
    LINKS verod_ui_editpage verod_ui_layout verod_test_fixtures verod_thread_start_counter X11)
if(TARGET verod_ui_editpage_tests)
    target_compile_definitions(verod_ui_editpage_tests PRIVATE VEROD_SNAPSHOT_DIR="${CMAKE_BINARY_DIR}/snapshots")
endif()

# Time to open the page: about forty widgets, the waveform and its onset analysis. Run it under a
# display (xvfb-run -a).
verod_add_benchmark(edit_page_bench
    SOURCES ${CMAKE_SOURCE_DIR}/bench/UI/Layout/EditPageBench.cpp
    LINKS verod_ui_editpage verod_test_fixtures
    NO_MAIN)
