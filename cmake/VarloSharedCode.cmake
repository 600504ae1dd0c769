# The plug-in target. Its shared-code library (target "Varlo") holds every
# source under source/ plus the JUCE modules; the format wrappers, the tests,
# the benchmarks and the tools all link that one library.

if(APPLE)
    set(VARLO_FORMATS AU VST3 Standalone)
else()
    set(VARLO_FORMATS VST3 LV2 Standalone)
endif()

# The LV2 plug-in's identity: hosts store it in their sessions, so it never changes.
set(VARLO_LV2URI "https://dorvane.com/plugins/varlo")

juce_add_plugin(Varlo
    PRODUCT_NAME "Varlo"
    COMPANY_NAME "Dorvane"
    BUNDLE_ID "com.dorvane.varlo"
    PLUGIN_MANUFACTURER_CODE Dorv
    PLUGIN_CODE Varl
    FORMATS ${VARLO_FORMATS}
    LV2URI "${VARLO_LV2URI}"
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    COPY_PLUGIN_AFTER_BUILD FALSE
    VST3_CATEGORIES Fx EQ
    AU_MAIN_TYPE kAudioUnitType_Effect)

# The LV2 metadata the framework generates needs mending (see the script); this runs
# after the framework's own post-build step that writes it.
if(TARGET Varlo_LV2)
    # jalv 1.6 and Ardour 7 hand the plug-in atom sequences 4 bytes off the
    # 8-byte alignment atoms ask for, and the framework's LV2 wrapper reads them
    # in place: in a sanitized build that is reported and the host goes on,
    # rather than ending at its first block (scripts/sanitized-tests.sh).
    if(VARLO_SANITIZE)
        target_compile_options(Varlo_LV2 PRIVATE -fsanitize-recover=alignment)
    endif()
    add_custom_command(TARGET Varlo_LV2 POST_BUILD
        COMMAND ${CMAKE_COMMAND} -DTTL=$<TARGET_FILE_DIR:Varlo_LV2>/dsp.ttl -P ${CMAKE_CURRENT_LIST_DIR}/FixLv2Metadata.cmake
        VERBATIM)
endif()

file(GLOB_RECURSE VARLO_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/source/core/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/source/dsp/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/source/editor/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/source/webview/*.cpp)
# The web view's helper process is a program of its own (source/webview/helper).
list(FILTER VARLO_SOURCES EXCLUDE REGEX "/source/webview/helper/")
target_sources(Varlo PRIVATE ${VARLO_SOURCES})
target_include_directories(Varlo PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/source)

# Embedded page and fonts (BinaryData), when the page exists.
# The order of the files is the order of BinaryData::namedResourceList.
set(VARLO_FONT_FILES
    ${CMAKE_CURRENT_SOURCE_DIR}/web/fonts/Rajdhani-Regular.ttf
    ${CMAKE_CURRENT_SOURCE_DIR}/web/fonts/Rajdhani-Medium.ttf
    ${CMAKE_CURRENT_SOURCE_DIR}/web/fonts/Rajdhani-SemiBold.ttf
    ${CMAKE_CURRENT_SOURCE_DIR}/web/fonts/Rajdhani-Bold.ttf
    ${CMAKE_CURRENT_SOURCE_DIR}/web/fonts/Unbounded-900.ttf)
set(VARLO_PAGE ${CMAKE_CURRENT_SOURCE_DIR}/web/varlo-webview.html)
if(EXISTS ${VARLO_PAGE})
    juce_add_binary_data(VarloBinaryData SOURCES ${VARLO_FONT_FILES} ${VARLO_PAGE})
    # JUCE regenerates the embedded copies only when the list of files changes;
    # an edited page or font must reach the plug-in too.
    add_custom_command(
        OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_VarloBinaryData/JuceLibraryCode/BinaryData1.cpp
        APPEND DEPENDS ${VARLO_FONT_FILES} ${VARLO_PAGE})
    set_target_properties(VarloBinaryData PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_link_libraries(Varlo PRIVATE VarloBinaryData)
    target_compile_definitions(Varlo PUBLIC VARLO_HAS_BINARY_DATA=1)
endif()

target_compile_definitions(Varlo
    PUBLIC
        # Debian's JUCE falls back to the bare product name as the LV2 URI
        # unless the URI is defined for every translation unit; hosts cannot
        # instantiate a plug-in with such a relative URI.
        JucePlugin_LV2URI="${VARLO_LV2URI}"
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_DSP_USE_STATIC_FFTW=1
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_MODAL_LOOPS_PERMITTED=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

target_link_libraries(Varlo
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_processors
        juce::juce_dsp
        juce::juce_gui_extra
    PUBLIC
        PkgConfig::FFTW3F
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)
# The convolver plans FFTW transforms of its own next to the framework's: FFTW's
# thread-safe planner lives in its threads library.
target_link_libraries(Varlo PUBLIC fftw3f_threads)
# JUCE reaches Xlib through its own loader; the X error handler is process-wide
# state that must be taken back before the plug-in is unloaded, which is done
# through Xlib itself (webview/XErrorTrap.cpp).
if(UNIX AND NOT APPLE)
    find_package(X11 REQUIRED)
    target_link_libraries(Varlo PRIVATE X11::X11)
endif()

# Consumers of the shared code (tests, benchmarks, tools) see the same JUCE
# headers and definitions that the library was compiled with, without
# compiling the modules a second time.
target_include_directories(Varlo INTERFACE
    $<TARGET_PROPERTY:Varlo,INCLUDE_DIRECTORIES>)
target_compile_definitions(Varlo INTERFACE
    $<TARGET_PROPERTY:Varlo,COMPILE_DEFINITIONS>)
