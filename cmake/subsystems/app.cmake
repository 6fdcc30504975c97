# The stand-alone instrument.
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
        ${CMAKE_SOURCE_DIR}/src/Plugin/PluginEntry.cpp)

    target_include_directories(VerodViduvRerodo PRIVATE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(VerodViduvRerodo
        PRIVATE
            verod_plugin
            verod_warnings)
    set_target_properties(VerodViduvRerodo_Standalone PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/app)
endif()
