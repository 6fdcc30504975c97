# Subsystem 1: error reporting, the bank records, the music model, shared constants and the
# palette and path data of the editor.
verod_add_library(verod_core
    SOURCES
        ${CMAKE_SOURCE_DIR}/src/Core/Error.cpp
        ${CMAKE_SOURCE_DIR}/src/Core/Model/Key.cpp
        ${CMAKE_SOURCE_DIR}/src/Core/Model/Sample.cpp
        ${CMAKE_SOURCE_DIR}/src/Core/Model/SampleBank.cpp
        ${CMAKE_SOURCE_DIR}/src/Core/Music/Key.cpp
        ${CMAKE_SOURCE_DIR}/src/Core/Music/Note.cpp
        ${CMAKE_SOURCE_DIR}/src/Core/Util/ValueTreeBinaryCheck.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Style/Stylesheet.cpp)

verod_add_test(core_tests
    SOURCES
        ${CMAKE_SOURCE_DIR}/tests/Core/ErrorTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Core/ExceptionTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Core/AmplitudeConstantsTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Core/Model/KeyTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Core/Model/SampleBankTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Core/Music/KeyTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Core/Music/NoteTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/Core/Util/ValueTreeBinaryCheckTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Style/StylesheetTest.cpp
    LINKS
        verod_core)
