# The stand-alone instrument.

# Keeping the stand-alone app's audio output: the user's choice saved when made, a missing or
# lost device reported and opened again when it is back.
verod_add_library(verod_app_devices
    SOURCES
        ${CMAKE_SOURCE_DIR}/src/App/AudioDeviceKeeper.cpp
        ${CMAKE_SOURCE_DIR}/src/App/DeviceAvailabilityProbe.cpp
        ${CMAKE_SOURCE_DIR}/src/App/FinishedBlockDevice.cpp
    LINKS ${CMAKE_DL_LIBS})

if(VEROD_GUI)
    juce_add_plugin(VerodViduvRerodo
        PRODUCT_NAME "Verod Viduv Rerodo"
        VERSION 1.0.0
        COMPANY_NAME "Roroze Audio"
        PLUGIN_MANUFACTURER_CODE Rrze
        PLUGIN_CODE Vvrr
        FORMATS Standalone
        IS_SYNTH TRUE
        NEEDS_MIDI_INPUT TRUE
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        COPY_PLUGIN_AFTER_BUILD FALSE)

    target_sources(VerodViduvRerodo PRIVATE
        ${CMAKE_SOURCE_DIR}/src/App/AppWindow.cpp
        ${CMAKE_SOURCE_DIR}/src/App/StandaloneApp.cpp
        ${CMAKE_SOURCE_DIR}/src/Plugin/PluginEntry.cpp)
    # The app class is ours (src/App/StandaloneApp.cpp), around the framework's window.
    target_compile_definitions(VerodViduvRerodo PUBLIC JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)

    target_include_directories(VerodViduvRerodo PRIVATE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(VerodViduvRerodo
        PRIVATE
            verod_app_devices
            verod_plugin
            verod_ui_layout
            verod_warnings)
    set_target_properties(VerodViduvRerodo_Standalone PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/app)
endif()

# The keeper against back-ends whose devices come and go on the test's command, and the JACK
# devices' hand-over between the message thread's preparation and the audio thread.
verod_add_test(app_device_tests
    SOURCES
        ${CMAKE_SOURCE_DIR}/tests/App/AudioDeviceKeeperTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/App/FinishedBlockDeviceTest.cpp
    LINKS verod_app_devices verod_test_support
    THREADED
    NO_MAIN)

# Records a JACK client's output ports for the app's check on a real JACK server
# (tools/jack-check/jack-check.sh, run by scripts/run-tests).
pkg_check_modules(VEROD_JACK REQUIRED IMPORTED_TARGET jack)
verod_add_tool(jack-recorder
    SOURCES ${CMAKE_SOURCE_DIR}/tools/jack-check/jack-recorder.cpp
    LINKS PkgConfig::VEROD_JACK
    UNTESTED)

# Writes the server's period into a port, which bench/App/jack-period-change.sh records beside
# the app's.
verod_add_tool(jack-period-marker
    SOURCES ${CMAKE_SOURCE_DIR}/bench/App/jack-period-marker.cpp
    LINKS PkgConfig::VEROD_JACK
    UNTESTED)

# The JACK benches' count of missed cycles from the server's xrun reports, and the recorder's
# count of the periods the playback takes twice.
verod_add_test(jack_check_tests
    SOURCES
        ${CMAKE_SOURCE_DIR}/tests/Tools/MissedCyclesTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Tools/PlayedBlocksTest.cpp)
target_include_directories(jack_check_tests PRIVATE ${CMAKE_SOURCE_DIR}/tools)
