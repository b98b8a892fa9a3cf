# Included by the top CMakeLists.txt (not a subdirectory: <build>/web/ is the page itself).
# The editor as a web page: the core compiled to WebAssembly by emscripten and the page of this
# folder, assembled into <build>/web/ by scripts/build-web.sh (the emscripten build itself goes to
# <build>/wasm/). Without emscripten the page is left out, with a note.
option(TORVEX_WEB "Build the web page (needs emscripten)" ON)
set(TORVEX_WEB_DIR ${CMAKE_BINARY_DIR}/web CACHE INTERNAL "The assembled web page")
set(TORVEX_WEB_BUILT OFF CACHE INTERNAL "Whether the build makes the web page")
if(NOT TORVEX_WEB)
    return()
endif()
find_program(TORVEX_EMCMAKE emcmake)
if(NOT TORVEX_EMCMAKE)
    message(STATUS "emscripten not found: the web page is not built (scripts/install-deps.sh web)")
    return()
endif()
set(TORVEX_WEB_BUILT ON CACHE INTERNAL "Whether the build makes the web page")
# Always run: the script's own emscripten build and copies do nothing when nothing changed.
add_custom_target(torvex_web ALL
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/build-web.sh ${CMAKE_BINARY_DIR}/wasm ${TORVEX_WEB_DIR}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    COMMENT "Building the web page (WebAssembly core and page) into ${TORVEX_WEB_DIR}"
    USES_TERMINAL
    VERBATIM)
install(DIRECTORY ${TORVEX_WEB_DIR}/ DESTINATION share/torvex-midi5/web)
