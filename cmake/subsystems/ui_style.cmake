# Subsystem 8: the look-and-feel, the embedded typefaces and pictures, and the widget set.
if(NOT VEROD_GUI)
    return()
endif()

# --- Typefaces -----------------------------------------------------------------------------
# The faces come from Debian font packages (see README) and are copied into the build tree at
# configure time under the names the code uses; they are never committed.
set(VEROD_FONT_DIR ${CMAKE_BINARY_DIR}/generated/fonts)
set(VEROD_FONTS
    "InterRegular.ttf|fonts-inter|/usr/share/fonts/opentype/inter/Inter-Regular.otf"
    "InterMedium.ttf|fonts-inter|/usr/share/fonts/opentype/inter/Inter-Medium.otf"
    "InterSemiBold.ttf|fonts-inter|/usr/share/fonts/opentype/inter/Inter-SemiBold.otf"
    "NexaRegular.ttf|fonts-league-spartan|/usr/share/fonts/opentype/league-spartan/LeagueSpartan-Regular.otf"
    "NexaExtraBold.ttf|fonts-league-spartan|/usr/share/fonts/opentype/league-spartan/LeagueSpartan-ExtraBold.otf"
    "NexaHeavy.ttf|fonts-league-spartan|/usr/share/fonts/opentype/league-spartan/LeagueSpartan-Black.otf"
    "RubikMedium.ttf|fonts-manrope|/usr/share/fonts/truetype/manrope/Manrope-Medium.ttf"
    # Only "+" and "-" are ever drawn with the icon face; a heavy text face carries both.
    "FontAwesomeSolid.ttf|fonts-inter|/usr/share/fonts/opentype/inter/Inter-Bold.otf")
set(VEROD_FONT_FILES "")
foreach(entry IN LISTS VEROD_FONTS)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 font_name)
    list(GET fields 1 font_package)
    list(GET fields 2 font_source)
    if(NOT EXISTS ${font_source})
        message(FATAL_ERROR "${font_source} is missing: install the Debian package ${font_package} (scripts/install-deps)")
    endif()
    configure_file(${font_source} ${VEROD_FONT_DIR}/${font_name} COPYONLY)
    list(APPEND VEROD_FONT_FILES ${VEROD_FONT_DIR}/${font_name})
endforeach()
juce_add_binary_data(verod_ui_fonts HEADER_NAME VerodFontData.h NAMESPACE Assets::Fonts SOURCES ${VEROD_FONT_FILES})
set_target_properties(verod_ui_fonts PROPERTIES POSITION_INDEPENDENT_CODE ON)

# --- Pictures ------------------------------------------------------------------------------
# tools/make-ui-assets draws every PNG at build time; the SVG icons are hand-written.
verod_add_tool(make-ui-assets
    SOURCES
        ${CMAKE_SOURCE_DIR}/tools/make-ui-assets/main.cpp
        ${CMAKE_SOURCE_DIR}/tools/make-ui-assets/AssetCatalogue.cpp
        ${CMAKE_SOURCE_DIR}/tools/make-ui-assets/Pictures.cpp
        ${CMAKE_SOURCE_DIR}/tools/make-ui-assets/SpritePng.cpp
    LINKS verod_ui_fonts verod_core)

set(VEROD_IMAGE_DIR ${CMAKE_BINARY_DIR}/generated/images)
file(MAKE_DIRECTORY ${VEROD_IMAGE_DIR})
set(VEROD_PNG_CATALOGUE ${CMAKE_SOURCE_DIR}/tools/make-ui-assets/catalogue.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VEROD_PNG_CATALOGUE})
file(STRINGS ${VEROD_PNG_CATALOGUE} VEROD_PNG_LINES REGEX "^[A-Za-z]")
set(VEROD_PNG_FILES "")
foreach(png_line IN LISTS VEROD_PNG_LINES)
    string(REGEX REPLACE " .*" "" png_name "${png_line}")
    set(png_file ${VEROD_IMAGE_DIR}/${png_name}.png)
    # juce_add_binary_data wants its inputs to exist when cmake runs; the tool overwrites them.
    if(NOT EXISTS ${png_file})
        file(TOUCH ${png_file})
    endif()
    list(APPEND VEROD_PNG_FILES ${png_file})
endforeach()
add_custom_command(OUTPUT ${VEROD_PNG_FILES}
    COMMAND make-ui-assets ${VEROD_PNG_CATALOGUE} ${VEROD_IMAGE_DIR}
    DEPENDS make-ui-assets ${VEROD_PNG_CATALOGUE}
    COMMENT "Drawing the user-interface pictures"
    VERBATIM)
file(GLOB VEROD_SVG_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/images/*.svg)
juce_add_binary_data(verod_ui_images HEADER_NAME VerodImageData.h NAMESPACE Assets::Images
    SOURCES ${VEROD_PNG_FILES} ${VEROD_SVG_FILES})
set_target_properties(verod_ui_images PROPERTIES POSITION_INDEPENDENT_CODE ON)
# The embedding step only watches its list of inputs: make it wait for the drawn pictures too.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/juce_binarydata_verod_ui_images/JuceLibraryCode/BinaryData1.cpp
    DEPENDS ${VEROD_PNG_FILES} ${VEROD_SVG_FILES} APPEND)

# --- Library -------------------------------------------------------------------------------
verod_add_library(verod_ui_style GUI
    SOURCES
        ${CMAKE_SOURCE_DIR}/src/UI/Style/VerodLookAndFeel.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Widgets/CaretButton.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Widgets/EditButton.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Widgets/DisplayClock.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Widgets/FrameTicker.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Widgets/TooltipComponent.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Widgets/VerodButton.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Widgets/VerodCombo.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Widgets/VerodLabel.cpp
        ${CMAKE_SOURCE_DIR}/src/UI/Widgets/VerodSlider.cpp
    LINKS verod_core verod_parameters verod_ui_fonts verod_ui_images)
# The step indicator watches a phrase of the phrase player; it joins once the phrases exist.
if(TARGET verod_ui_style AND EXISTS ${CMAKE_SOURCE_DIR}/src/Core/Phrase/Phrase.h)
    target_sources(verod_ui_style PRIVATE ${CMAKE_SOURCE_DIR}/src/UI/Widgets/VerodStepCombo.cpp)
    if(TARGET verod_sampler)
        target_link_libraries(verod_ui_style PUBLIC verod_sampler)
    endif()
endif()

# --- Tests ---------------------------------------------------------------------------------
verod_add_test(verod_ui_assets_tests GUI
    SOURCES ${CMAKE_SOURCE_DIR}/tests/UI/Style/EmbeddedPicturesTest.cpp
    LINKS verod_ui_images verod_juce)

# The display clock takes over the windows' refresh for the rest of its process: a binary of its own.
verod_add_test(verod_display_clock_tests GUI NO_MAIN
    SOURCES
        ${CMAKE_SOURCE_DIR}/tests/UI/GuiTestMain.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/XlibSetup.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Widgets/DisplayClockTest.cpp
    LINKS verod_ui_style verod_plugin X11)

verod_add_test(verod_ui_style_tests GUI NO_MAIN
    SOURCES
        ${CMAKE_SOURCE_DIR}/tests/UI/GuiTestMain.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/XlibSetup.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Style/VerodLookAndFeelTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Widgets/TooltipComponentTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Widgets/VerodButtonTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Widgets/VerodComboTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Widgets/VerodLabelTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Widgets/VerodSliderTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Widgets/VerodStepComboTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/UI/Widgets/WidgetSnapshotTest.cpp
    LINKS verod_ui_style verod_plugin X11
    SERIAL RotaryKnob.TextKeepsToItsOwnColumnAtEveryScale)
