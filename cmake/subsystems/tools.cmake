# What every command-line tool in tools/ shares: the reading of its command line.
add_library(verod_command_line STATIC ${CMAKE_SOURCE_DIR}/tools/common/CommandLine.cpp)
target_include_directories(verod_command_line PUBLIC ${CMAKE_SOURCE_DIR}/tools)
target_compile_definitions(verod_command_line PRIVATE VEROD_VERSION="${PROJECT_VERSION}")
target_link_libraries(verod_command_line PRIVATE verod_warnings)

# Runs every tool this build makes with --help, --version, an unknown option, a missing value and
# missing arguments. Deferred to the end of the configure step, when every subsystem file has
# declared its tools.
function(verod_add_tool_conventions_test)
    set(tools "")
    set(entries "")
    foreach(tool verod-stretch verod-render make-demo-bank make-factory-presets make-speaker-irs make-ui-assets)
        if(TARGET ${tool})
            list(APPEND tools ${tool})
            string(APPEND entries "    {\"${tool}\", \"$<TARGET_FILE:${tool}>\"},\n")
        endif()
    endforeach()
    set(header ${CMAKE_BINARY_DIR}/generated/tool_paths/ToolPaths.h)
    string(CONCAT content
        "#pragma once\n\n// The tools this build makes, by name, with their paths.\n"
        "struct ToolPath\n{\n    const char* name;\n    const char* path;\n};\n\n"
        "inline constexpr const char* k_projectVersion = \"${PROJECT_VERSION}\";\n"
        "inline constexpr ToolPath k_toolPaths[] = {\n${entries}};\n")
    file(GENERATE OUTPUT ${header} CONTENT "${content}")
    verod_add_test(tool_conventions_tests
        SOURCES ${CMAKE_SOURCE_DIR}/tests/Tools/ToolConventionsTest.cpp
        LINKS verod_juce)
    target_include_directories(tool_conventions_tests PRIVATE ${CMAKE_BINARY_DIR}/generated/tool_paths)
    add_dependencies(tool_conventions_tests ${tools})
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL verod_add_tool_conventions_test)
