# The third build: the native core (native/) and the frei0r wrapper (frei0r/)
# again, cross-compiled for 64-bit Windows (cmake/toolchain-mingw-x86_64.cmake)
# into build/native-win64: a frei0r DLL for each filter of the registry
# (lindqvar.dll, oskeret.dll) for Kdenlive and Shotcut on Windows, and the
# frei0r host their tests run them in, and the OBS module (obs/lindqvar-oskeret.dll).
include(ExternalProject)

set(WIN64_BINARY_DIR ${CMAKE_BINARY_DIR}/native-win64)
set(WIN64_PLUGIN_DIR ${WIN64_BINARY_DIR}/frei0r-1)
set(WIN64_PLUGINS)
foreach(name ${FILTER_NAMES})
    plugin_name_of(${name} plugin)
    list(APPEND WIN64_PLUGINS ${WIN64_PLUGIN_DIR}/${plugin}.dll)
endforeach()
set(WIN64_HOST ${WIN64_BINARY_DIR}/frei0r_host.exe)
# The OpenFX bundle of every filter (openfx/), as Windows hosts find it.
string(JOIN "-" WIN64_OFX_NAME ${FILTER_NAMES})
set(WIN64_OFX_BUNDLE ${WIN64_BINARY_DIR}/ofx/${WIN64_OFX_NAME}.ofx.bundle)

# frei0r.h is plain C with no system headers of its own; the cross compiler
# gets it alone, not the rest of the system's /usr/include.
find_file(FREI0R_HEADER frei0r.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(NOT FREI0R_HEADER)
    message(FATAL_ERROR "frei0r.h not found: install Debian's frei0r-plugins-dev (scripts/bootstrap.sh does)")
endif()
set(WIN64_INCLUDE_DIR ${CMAKE_BINARY_DIR}/native-win64-include)
configure_file(${FREI0R_HEADER} ${WIN64_INCLUDE_DIR}/frei0r.h COPYONLY)
# libobs's headers stand in a folder of their own; the SIMD header they
# include (Debian's libsimde-dev) is given alone, as frei0r.h is.
find_path(OBS_HEADER_DIR obs-module.h PATHS /usr/include/obs NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
find_path(SIMDE_HEADER_DIR simde/x86/sse2.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(NOT OBS_HEADER_DIR OR NOT SIMDE_HEADER_DIR)
    message(FATAL_ERROR "libobs's headers not found: install Debian's libobs-dev and libsimde-dev (scripts/bootstrap.sh does)")
endif()
set(WIN64_SIMDE_DIR ${CMAKE_BINARY_DIR}/native-win64-simde)
file(MAKE_DIRECTORY ${WIN64_SIMDE_DIR})
file(CREATE_LINK ${SIMDE_HEADER_DIR}/simde ${WIN64_SIMDE_DIR}/simde SYMBOLIC)
set(WIN64_OBS_MODULE ${WIN64_BINARY_DIR}/obs/lindqvar-oskeret.dll)

ExternalProject_Add(native_win64
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/native
    BINARY_DIR ${WIN64_BINARY_DIR}
    PREFIX ${CMAKE_BINARY_DIR}/native-win64-stamps
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
               -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/toolchain-mingw-x86_64.cmake
               -DBUILD_NATIVE_TESTS=OFF -DFREI0R_INCLUDE_DIR=${WIN64_INCLUDE_DIR}
               -DOBS_INCLUDE_DIR=${OBS_HEADER_DIR} -DSIMDE_INCLUDE_DIR=${WIN64_SIMDE_DIR}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON  # its own make decides what is out of date
    BUILD_BYPRODUCTS ${WIN64_PLUGINS} ${WIN64_HOST} ${WIN64_OFX_BUNDLE}/Contents/Win64/${WIN64_OFX_NAME}.ofx
                     ${WIN64_BINARY_DIR}/ofx_host_driver.exe ${WIN64_OBS_MODULE})
