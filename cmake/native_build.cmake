# The second build: the native core (native/) and its host wrappers (frei0r/) for x86-64 Linux, made with
# the host's own compiler into build/native as part of this build. Its tests
# run from this build's ctest.
include(ExternalProject)

set(NATIVE_BINARY_DIR ${CMAKE_BINARY_DIR}/native)
set(NATIVE_PLUGIN_DIR ${NATIVE_BINARY_DIR}/frei0r-1)
set(NATIVE_PLUGINS)
foreach(name ${FILTER_NAMES})
    plugin_name_of(${name} plugin)
    list(APPEND NATIVE_PLUGINS ${NATIVE_PLUGIN_DIR}/${plugin}.so)
endforeach()

ExternalProject_Add(native
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/native
    BINARY_DIR ${NATIVE_BINARY_DIR}
    PREFIX ${CMAKE_BINARY_DIR}/native-stamps
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON  # its own make decides what is out of date
    BUILD_BYPRODUCTS ${NATIVE_PLUGINS} ${NATIVE_BINARY_DIR}/frei0r_tests ${NATIVE_BINARY_DIR}/native_tests
                     ${NATIVE_BINARY_DIR}/openfx_tests ${NATIVE_BINARY_DIR}/ofx_host_driver
                     ${NATIVE_BINARY_DIR}/filters.json ${NATIVE_BINARY_DIR}/render_rawvideo)
# Every filter's description, which render-video carries and the tests read.
set(FILTERS_JSON ${NATIVE_BINARY_DIR}/filters.json)
