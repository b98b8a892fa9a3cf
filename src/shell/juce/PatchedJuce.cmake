# JUCE for the window, from a patched copy of Debian's module sources.
#
# The JUCE modules the program uses are copied from the installed package into the build tree and
# the patches in this folder are applied to the copy, in name order; the installed package is
# never changed. The copy is made again only when the patches (or the package's version) change,
# so an ordinary reconfigure does not rebuild JUCE. Each patch says at its top what it changes
# and why.
#
# Defines the module targets juce::juce_core, juce::juce_events, juce::juce_data_structures,
# juce::juce_graphics and juce::juce_gui_basics, as JUCE's own package configuration would.

set(TORVEX_JUCE_SOURCE_MODULES "/usr/share/juce/modules" CACHE PATH "JUCE's installed module sources")
find_file(TORVEX_JUCE_SUPPORT JUCEModuleSupport.cmake
    PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/cmake/JUCE-7.0.5 /usr/lib/cmake/JUCE-7.0.5
    NO_DEFAULT_PATH REQUIRED)
find_program(TORVEX_PATCH patch REQUIRED)

set(torvex_juce_modules juce_core juce_events juce_data_structures juce_graphics juce_gui_basics)
file(GLOB torvex_juce_patches CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.patch")
list(SORT torvex_juce_patches)

# What the copy is made of: the package's version file and each patch's contents.
file(SHA256 "${TORVEX_JUCE_SOURCE_MODULES}/juce_core/juce_core.h" torvex_juce_stamp)
foreach(patch IN LISTS torvex_juce_patches)
    file(SHA256 "${patch}" patch_hash)
    string(APPEND torvex_juce_stamp " ${patch_hash}")
endforeach()

set(torvex_juce_copy "${CMAKE_BINARY_DIR}/juce-patched")
set(torvex_juce_stamp_file "${torvex_juce_copy}/stamp")
set(old_stamp "")
if(EXISTS "${torvex_juce_stamp_file}")
    file(READ "${torvex_juce_stamp_file}" old_stamp)
endif()
if(NOT old_stamp STREQUAL torvex_juce_stamp)
    message(STATUS "Preparing the patched JUCE modules in ${torvex_juce_copy}")
    file(REMOVE_RECURSE "${torvex_juce_copy}")
    foreach(module IN LISTS torvex_juce_modules)
        file(COPY "${TORVEX_JUCE_SOURCE_MODULES}/${module}" DESTINATION "${torvex_juce_copy}/modules")
    endforeach()
    foreach(patch IN LISTS torvex_juce_patches)
        execute_process(
            COMMAND "${TORVEX_PATCH}" --batch --forward --silent -p1 -d "${torvex_juce_copy}/modules" -i "${patch}"
            RESULT_VARIABLE patch_result
            OUTPUT_VARIABLE patch_output ERROR_VARIABLE patch_output)
        if(NOT patch_result EQUAL 0)
            file(REMOVE_RECURSE "${torvex_juce_copy}")
            message(FATAL_ERROR "The JUCE patch ${patch} does not apply to ${TORVEX_JUCE_SOURCE_MODULES}:\n${patch_output}")
        endif()
    endforeach()
    file(WRITE "${torvex_juce_stamp_file}" "${torvex_juce_stamp}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${torvex_juce_patches})

include("${TORVEX_JUCE_SUPPORT}")
foreach(module IN LISTS torvex_juce_modules)
    juce_add_module("${torvex_juce_copy}/modules/${module}" ALIAS_NAMESPACE juce)
endforeach()
