# What both builds do with the registry (filters.cmake): each filter's folder
# is added and calls add_filter, which each build defines for itself; the
# registry's C++ list is written from the folders.
include(${CMAKE_CURRENT_LIST_DIR}/filters.cmake)
get_filename_component(REGISTRY_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

# The description a filter's folder holds: its header (from the repository's root)
# and its variable.
function(filter_description_of folder headerVar descriptionVar)
    string(SUBSTRING ${folder} 0 1 first)
    string(TOUPPER ${first} first)
    string(SUBSTRING ${folder} 1 -1 rest)
    set(${headerVar} ${folder}/${folder}_description.h PARENT_SCOPE)
    set(${descriptionVar} k${first}${rest}Description PARENT_SCOPE)
endfunction()

# add_filter(NAME RENDERER sources... LIBRARY sources...) in a filter's folder
# records its name, its folder and its renderer's sources for the build that
# added the folder, and hands the rest to that build's add_filter_target.
function(add_filter name)
    cmake_parse_arguments(PARSE_ARGV 1 FILTER "" "" "RENDERER;LIBRARY")
    list(TRANSFORM FILTER_RENDERER PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    list(TRANSFORM FILTER_LIBRARY PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    file(RELATIVE_PATH folder ${REGISTRY_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
    set_property(GLOBAL APPEND PROPERTY FILTER_NAMES ${name})
    set_property(GLOBAL PROPERTY FILTER_FOLDER_${name} ${folder})
    set_property(GLOBAL APPEND PROPERTY FILTER_RENDERERS ${FILTER_RENDERER})
    add_filter_target(${name} "${FILTER_RENDERER}" "${FILTER_LIBRARY}")
endfunction()

# Adds every filter's folder, in the registry's order; FILTER_NAMES (the
# names, "Lindqvar") and FILTER_RENDERERS (their renderers' sources) follow.
macro(add_filter_folders binaryRoot)
    foreach(folder ${FILTER_FOLDERS})
        add_subdirectory(${REGISTRY_ROOT}/${folder} ${binaryRoot}/${folder})
    endforeach()
    get_property(FILTER_NAMES GLOBAL PROPERTY FILTER_NAMES)
    get_property(FILTER_RENDERERS GLOBAL PROPERTY FILTER_RENDERERS)
    list(LENGTH FILTER_NAMES filterCount)
    list(LENGTH FILTER_FOLDERS folderCount)
    if(NOT filterCount EQUAL folderCount)
        message(FATAL_ERROR "each folder in registry/filters.cmake must call add_filter once")
    endif()
endmacro()

# The plug-in's own name, as filter_names.h spells it: "lindqvar".
function(plugin_name_of name outVar)
    string(TOLOWER ${name} lower)
    set(${outVar} ${lower} PARENT_SCOPE)
endfunction()

# Writes the registry's list of descriptions to output, checking at compile time
# that each description's display name is the name its folder gave and that its
# block fits every host's instance.
function(write_filter_list output)
    set(includes "")
    set(entries "")
    set(checks "")
    foreach(name ${FILTER_NAMES})
        get_property(folder GLOBAL PROPERTY FILTER_FOLDER_${name})
        filter_description_of(${folder} header description)
        string(APPEND includes "#include \"${REGISTRY_ROOT}/${header}\"\n")
        string(APPEND entries "    &${description},\n")
        string(APPEND checks "static_assert(SameText(${description}.displayName, \"${name}\"),\n"
                             "              \"${folder}: the description's name is ${name}\");\n"
                             "static_assert(${description}.blockSize <= kMaxBlockBytes && "
                             "${description}.fieldCount * 4 <= kMaxBlockBytes,\n"
                             "              \"${folder}: the block fits an instance's\");\n")
    endforeach()
    configure_file(${REGISTRY_ROOT}/registry/filter_list.cpp.in ${output} @ONLY)
endfunction()
