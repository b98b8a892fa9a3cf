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
# Made again only when something it is made of changed: the script names every file it used in a
# depfile beside its stamp (the core's sources and headers, the CMake files, the page's files and
# folders), so a build right after a build has nothing to do. Before the first build there is no
# depfile, and the missing stamp makes the page.
set(torvex_web_stamp ${CMAKE_BINARY_DIR}/wasm/page.stamp)
add_custom_command(OUTPUT ${torvex_web_stamp}
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/build-web.sh ${CMAKE_BINARY_DIR}/wasm ${TORVEX_WEB_DIR} ${torvex_web_stamp}
    DEPENDS ${CMAKE_SOURCE_DIR}/scripts/build-web.sh
    DEPFILE ${torvex_web_stamp}.d
    BYPRODUCTS ${TORVEX_WEB_DIR}/index.html ${TORVEX_WEB_DIR}/torvex-core.mjs ${TORVEX_WEB_DIR}/torvex-core.wasm
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    COMMENT "Building the web page (WebAssembly core and page) into ${TORVEX_WEB_DIR}"
    USES_TERMINAL
    VERBATIM)
add_custom_target(torvex_web ALL DEPENDS ${torvex_web_stamp})
install(DIRECTORY ${TORVEX_WEB_DIR}/ DESTINATION share/torvex-midi5/web)
