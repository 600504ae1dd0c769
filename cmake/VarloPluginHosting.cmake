# For programs that load the built plug-ins through JUCE's own hosting: hosting
# switched on, and the built bundles' paths. Such a program compiles JUCE itself,
# since the shared plug-in code must not have hosting.
function(varlo_enable_plugin_hosting target)
    target_compile_definitions(${target} PRIVATE
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LV2=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        VARLO_VST3_BUNDLE="$<TARGET_GENEX_EVAL:Varlo_VST3,$<TARGET_PROPERTY:Varlo_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
        VARLO_LV2_BUNDLE="$<TARGET_GENEX_EVAL:Varlo_LV2,$<TARGET_PROPERTY:Varlo_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>")
    target_link_libraries(${target} PRIVATE
        juce::juce_audio_processors
        juce::juce_recommended_config_flags)
endfunction()
