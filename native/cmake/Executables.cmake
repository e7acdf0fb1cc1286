# The two executables, both placed at the top of the build directory:
#   corvane     the application window; the built page (../dist) is compiled into it
#   cvn-invoke  the same command table without a window
set(CVN_DIST_DIR "${CMAKE_CURRENT_SOURCE_DIR}/../dist")
set(CVN_WINDOW_ICON "${CMAKE_CURRENT_SOURCE_DIR}/icons/icon-512.png")
set(CVN_EMBEDDED_SOURCE "${CMAKE_CURRENT_BINARY_DIR}/generated/embedded_page.cpp")

# A small build tool, compiled first, that turns the page's files into a C++ table.
add_executable(cvn_asset_embedder cmake/asset_embedder.cpp src/app/embedded_assets.cpp)
target_include_directories(cvn_asset_embedder PRIVATE "${CVN_LAYER_INCLUDE_ROOT}/app")
target_link_libraries(cvn_asset_embedder PRIVATE cvn_base PkgConfig::BROTLI)

if(NOT EXISTS "${CVN_DIST_DIR}/index.html")
  message(WARNING "${CVN_DIST_DIR}/index.html is missing: build the page first (scripts/build.sh); "
                  "the corvane executable will not build without it.")
endif()

# Re-globbed on every build, so added or removed page files regenerate the table. The list is
# also kept in a stamp file that changes only with the list, because a removed file alone
# leaves every remaining dependency older than the generated source.
file(GLOB_RECURSE CVN_DIST_FILES CONFIGURE_DEPENDS "${CVN_DIST_DIR}/*")
set(CVN_DIST_LIST "${CMAKE_CURRENT_BINARY_DIR}/generated/dist_files.txt")
string(REPLACE ";" "\n" _cvn_dist_list "${CVN_DIST_FILES}")
file(CONFIGURE OUTPUT "${CVN_DIST_LIST}" CONTENT "${_cvn_dist_list}\n" @ONLY)

add_custom_command(
  OUTPUT "${CVN_EMBEDDED_SOURCE}"
  COMMAND cvn_asset_embedder "${CVN_DIST_DIR}" "${CVN_WINDOW_ICON}" "${CVN_EMBEDDED_SOURCE}"
  DEPENDS cvn_asset_embedder ${CVN_DIST_FILES} "${CVN_DIST_LIST}" "${CVN_WINDOW_ICON}"
  COMMENT "Embedding the page from ${CVN_DIST_DIR}"
  VERBATIM)

add_library(cvn_embedded_page STATIC "${CVN_EMBEDDED_SOURCE}")
target_link_libraries(cvn_embedded_page PUBLIC cvn_app)

add_executable(corvane src/app/main/app_main.cpp)
target_link_libraries(corvane PRIVATE cvn_app cvn_embedded_page)

add_executable(cvn-invoke src/app/main/invoke_main.cpp)
target_link_libraries(cvn-invoke PRIVATE cvn_app)

foreach(_cvn_target corvane cvn-invoke)
  target_compile_options(${_cvn_target} PRIVATE -Wall -Wextra)
  set_target_properties(${_cvn_target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
endforeach()

# The installed layout ({prefix}/bin for both programs, {prefix}/share/cvn-desktop as the
# resource directory) is described in Install.cmake.
