# Request-path resolution and lookup over the table generated from the real
# front end, exactly as the program's build generates it.
include(${CMAKE_SOURCE_DIR}/tools/embed_assets.cmake)
embed_frontend(${CMAKE_CURRENT_BINARY_DIR}/embedded_assets.cpp ${CMAKE_SOURCE_DIR}/placeholder quilm)
add_fuzz_target(assets_fuzz
                SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/assets_fuzz.cpp
                        ${CMAKE_CURRENT_BINARY_DIR}/embedded_assets.cpp
                        ${CMAKE_SOURCE_DIR}/platform/src/asset_request.cpp
                        ${CMAKE_SOURCE_DIR}/platform/src/asset_table.cpp
                        ${CMAKE_SOURCE_DIR}/platform/src/perfect_hash.cpp
                        ${CMAKE_SOURCE_DIR}/platform/src/siphash.cpp
                LIBS PkgConfig::BROTLI PkgConfig::GLIB)
