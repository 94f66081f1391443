# Helpers for targets that compile JUCE modules or our own sources.

# Holds our own source files to JUCE's recommended warnings while JUCE's headers,
# included as system headers, stay quiet.
function(kestrove_own_sources target)
    get_target_property(warning_flags juce_recommended_warning_flags INTERFACE_COMPILE_OPTIONS)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
        if(NOT IS_ABSOLUTE "${source}")
            set(source "${source_dir}/${source}")
        endif()
        string(FIND "${source}" "${CMAKE_SOURCE_DIR}/" own_position)
        if(own_position EQUAL 0)
            set_property(SOURCE "${source}" TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS ${warning_flags})
        endif()
    endforeach()
    target_compile_options(${target} PRIVATE "-isystem${JUCE_MODULES_DIR}")
endfunction()

# A static library that compiles JUCE modules privately cannot pass their include paths
# and definitions on by itself; this re-exports them so that executables linking the
# library see the same JUCE configuration without compiling the modules a second time.
# Which plug-in formats are being built is the shared code's own business: each format's
# wrapper defines its own JucePlugin_Build_ flags, and two values of one flag would clash.
function(kestrove_export_juce_config target)
    target_compile_definitions(${target} INTERFACE
        "$<FILTER:$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>,EXCLUDE,^(JucePlugin_Build_|JUCE_SHARED_CODE)>")
    target_include_directories(${target} SYSTEM INTERFACE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
endfunction()

# The form of a build-machine path that the built programs open at run time: the path itself,
# or, for Windows programs cross-built here and run under Wine, the same file through Wine's
# Z: drive, which maps the Unix root.
function(kestrove_runtime_path out_var path)
    if(WIN32 AND CMAKE_HOST_UNIX)
        set(${out_var} "Z:${path}" PARENT_SCOPE)
    else()
        set(${out_var} "${path}" PARENT_SCOPE)
    endif()
endfunction()
