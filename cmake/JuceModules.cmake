# JUCE's modules are compiled once into one static library that the app, every test and
# every benchmark link. Debian's JUCE ships without its bundled codecs, so the system
# libraries are linked instead.
pkg_check_modules(VEROD_CODECS REQUIRED IMPORTED_TARGET zlib flac vorbis vorbisenc vorbisfile ogg libpng libjpeg)

add_library(juce_modules STATIC)

target_link_libraries(juce_modules
    PRIVATE
        juce::juce_audio_utils
        juce::juce_dsp
        juce::juce_opengl
        juce::juce_gui_extra
    PUBLIC
        PkgConfig::VEROD_CODECS
        Threads::Threads)

target_compile_definitions(juce_modules
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_INCLUDE_ZLIB_CODE=0
        JUCE_INCLUDE_FLAC_CODE=0
        JUCE_INCLUDE_OGGVORBIS_CODE=0
        JUCE_INCLUDE_PNGLIB_CODE=0
        JUCE_INCLUDE_JPEGLIB_CODE=0
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JucePlugin_Build_Standalone=1
        JucePlugin_Build_VST=0
        JucePlugin_Build_VST3=0
        JucePlugin_Build_AU=0
        JucePlugin_Build_AUv3=0
        JucePlugin_Build_AAX=0
        JucePlugin_Build_LV2=0
        JucePlugin_Build_Unity=0
    INTERFACE
        $<TARGET_PROPERTY:juce_modules,COMPILE_DEFINITIONS>)

target_include_directories(juce_modules
    INTERFACE
        $<TARGET_PROPERTY:juce_modules,INCLUDE_DIRECTORIES>)

# JACK beside ALSA: the framework loads libjack when it runs, so the app still starts where JACK
# is not installed, and its ports and patchbay entry carry the product's name rather than the
# framework's default. Only the audio-devices module reads these flags: setting them on its one
# source keeps every other object's command line, and so the compiler cache, as it was.
set_source_files_properties(${JUCE_MODULES_DIR}/juce_audio_devices/juce_audio_devices.cpp
    PROPERTIES COMPILE_DEFINITIONS "JUCE_JACK=1;JUCE_JACK_CLIENT_NAME=\"Verod Viduv Rerodo\"")

# JUCE's own sources are not ours to make warning-free.
target_compile_options(juce_modules PRIVATE -w)

# Address and undefined-behaviour checks are for our code: the framework is built without them,
# which halves the sanitizer build. The heap checks still cover every framework buffer our code
# touches, since the sanitizer's allocator serves the whole process. Thread checks need every
# synchronisation the framework does, so a thread-sanitizer build keeps it instrumented.
# The fuzzer's coverage instrumentation stays on: the framework's readers the fuzz targets drive
# need its guidance as much as our code does.
if(VEROD_SANITIZE AND NOT VEROD_SANITIZE MATCHES "thread")
    if(VEROD_FUZZ)
        # One group, so that CMake does not drop the repeated flag as a duplicate of the global one.
        target_compile_options(juce_modules PRIVATE "SHELL:-fno-sanitize=all -fsanitize=fuzzer-no-link")
    else()
        target_compile_options(juce_modules PRIVATE -fno-sanitize=all)
    endif()
endif()
