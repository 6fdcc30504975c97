# Subsystem 11: the audio visualiser's OpenGL renderer, its wrappers, camera and drawables.
# Everything here draws through OpenGL and is part of the editor, so it builds only with the GUI.
if(NOT VEROD_GUI)
    return()
endif()

find_program(VEROD_GLAD_EXECUTABLE glad REQUIRED)
find_package(glm CONFIG REQUIRED)
pkg_check_modules(VEROD_STB REQUIRED IMPORTED_TARGET stb)
pkg_check_modules(VEROD_EGL REQUIRED IMPORTED_TARGET egl)

# The OpenGL 4.1 core loader, generated offline from the Khronos registry files that ship with glad.
set(VEROD_GLAD_DIR ${CMAKE_BINARY_DIR}/generated/glad)
add_custom_command(
    OUTPUT ${VEROD_GLAD_DIR}/src/gl.c ${VEROD_GLAD_DIR}/include/glad/gl.h ${VEROD_GLAD_DIR}/include/KHR/khrplatform.h
    COMMAND ${VEROD_GLAD_EXECUTABLE} --quiet --reproducible --api gl:core=4.1 --out-path ${VEROD_GLAD_DIR} c --loader
    COMMENT "Generating the OpenGL 4.1 core loader"
    VERBATIM)
add_library(verod_glad STATIC
    ${VEROD_GLAD_DIR}/src/gl.c
    ${VEROD_GLAD_DIR}/include/glad/gl.h)
target_include_directories(verod_glad SYSTEM PUBLIC ${VEROD_GLAD_DIR}/include)
target_link_libraries(verod_glad PRIVATE ${CMAKE_DL_LIBS})

# The sprite picture, drawn at build time and embedded like every other picture.
verod_add_tool(make-sprite
    SOURCES ${CMAKE_SOURCE_DIR}/tools/make-sprite/main.cpp
    LINKS PkgConfig::VEROD_STB)
set(VEROD_SPRITE_PNG ${CMAKE_BINARY_DIR}/generated/visualiser/Sprite.png)
# juce_add_binary_data wants its inputs at configure time: start from an empty placeholder that
# the build replaces before the picture is embedded.
if(NOT EXISTS ${VEROD_SPRITE_PNG})
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated/visualiser)
    file(TOUCH ${VEROD_SPRITE_PNG})
endif()
add_custom_command(
    OUTPUT ${VEROD_SPRITE_PNG}
    COMMAND make-sprite ${VEROD_SPRITE_PNG}
    DEPENDS make-sprite
    COMMENT "Drawing the visualiser sprite"
    VERBATIM)
juce_add_binary_data(verod_visualiser_assets
    NAMESPACE VisualiserAssets
    HEADER_NAME VisualiserAssets.h
    SOURCES ${VEROD_SPRITE_PNG})
add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/juce_binarydata_verod_visualiser_assets/JuceLibraryCode/BinaryData1.cpp
    APPEND DEPENDS ${VEROD_SPRITE_PNG})

verod_add_library(verod_ui_rendering GUI NO_JUCE
    SOURCES
        ${CMAKE_SOURCE_DIR}/src/UI/Rendering/Buffer.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Rendering/OrbitCamera.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Rendering/Program.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Rendering/Rectangle.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Rendering/Renderer.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Rendering/RendererParameters.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Rendering/RenderingHelper.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Rendering/RenderingObject.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Rendering/RenderingResourceFactory.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Rendering/Shader.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Rendering/Shaders.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Rendering/SpriteImage.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Rendering/Texture.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Rendering/Transform.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Rendering/VertexArray.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Rendering/ZeroBuffer.cpp
    LINKS verod_glad verod_visualiser_assets glm::glm PkgConfig::VEROD_STB)

# The GL tests draw into framebuffer objects of a window-less EGL context (Mesa's surfaceless
# platform); they need no display but share the GUI build.
verod_add_test(ui_rendering_tests GUI
    SOURCES
        ${CMAKE_SOURCE_DIR}/tests/UI/Rendering/TestGLContext.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Rendering/TestProcessor.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Rendering/BufferTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Rendering/OrbitCameraTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Rendering/ProgramTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Rendering/RectangleTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Rendering/RendererParametersTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Rendering/RendererTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Rendering/SpriteImageTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Rendering/TextureTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Rendering/TransformTest.cpp
    LINKS verod_ui_rendering verod_app_processor PkgConfig::VEROD_EGL PkgConfig::VEROD_STB)

verod_add_benchmark(ui_rendering_bench NO_MAIN
    SOURCES
        ${CMAKE_SOURCE_DIR}/bench/UI/RendererBench.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Rendering/TestGLContext.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Rendering/TestProcessor.cpp
    LINKS verod_ui_rendering verod_app_processor PkgConfig::VEROD_EGL PkgConfig::VEROD_STB)
