# Subsystem 2: the parameter registry, its attachments and the phrase and sample parameter sets.
verod_add_library(verod_parameters
    SOURCES
        ${CMAKE_SOURCE_DIR}/src/Parameters/ParameterManager.cpp
        ${CMAKE_SOURCE_DIR}/src/Parameters/ParameterManagerLinks.cpp
        ${CMAKE_SOURCE_DIR}/src/Parameters/ParameterManagerAudioDecisions.cpp
        ${CMAKE_SOURCE_DIR}/src/Parameters/ParameterManagerAttachment.cpp
        ${CMAKE_SOURCE_DIR}/src/Parameters/SliderAttachment.cpp
        ${CMAKE_SOURCE_DIR}/src/Parameters/PhraseParamSet.cpp
        ${CMAKE_SOURCE_DIR}/src/Parameters/SampleParamSet.cpp
    LINKS verod_core)

verod_add_test(parameters_tests
    SOURCES
        ${CMAKE_SOURCE_DIR}/tests/Parameters/ParameterManagerTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Parameters/PhraseParamSetTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Parameters/SampleParamSetTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Parameters/ParameterManagerAttachmentTest.cpp
    LINKS verod_parameters)

# A slider needs the desktop's mouse source.
verod_add_test(parameters_gui_tests
    SOURCES
        ${CMAKE_SOURCE_DIR}/tests/Parameters/SliderAttachmentTest.cpp
    LINKS verod_parameters
    GUI)

verod_add_test(parameters_threaded_tests
    SOURCES
        ${CMAKE_SOURCE_DIR}/tests/Parameters/ParameterManagerThreadTest.cpp
    LINKS verod_parameters
    THREADED)

verod_add_benchmark(parameters_bench
    SOURCES
        ${CMAKE_SOURCE_DIR}/bench/Parameters/ParameterManagerBench.cpp
    LINKS verod_parameters)
