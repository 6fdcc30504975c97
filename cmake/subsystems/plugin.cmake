# Subsystem 7: the processor, its state and presets.
verod_add_library(verod_app_processor
    SOURCES
        ${CMAKE_SOURCE_DIR}/src/Plugin/PluginProcessor.cpp)
