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

verod_add_library(verod_ui_rendering GUI NO_JUCE
    SOURCES
        ${CMAKE_SOURCE_DIR}/src/UI/Rendering/BackBufferStamp.cpp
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
    # The sprite comes with the editor's pictures (verod_ui_images).
    LINKS verod_glad verod_ui_images glm::glm PkgConfig::VEROD_STB)

# The GL tests draw into framebuffer objects of a window-less EGL context (Mesa's surfaceless
# platform); they need no display but share the GUI build.
verod_add_test(ui_rendering_tests GUI
    SOURCES
        ${CMAKE_SOURCE_DIR}/tests/UI/Rendering/TestGLContext.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Rendering/TestProcessor.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Rendering/BackBufferStampTest.cpp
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
