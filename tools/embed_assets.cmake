# The asset-table generator, a host tool built before anything that embeds a
# front end, and embed_frontend() to run it. Included by every build that needs
# a generated table (the program's and the fuzzing build).

if(NOT TARGET embed_assets)
  add_executable(embed_assets ${CMAKE_CURRENT_LIST_DIR}/embed_assets.cpp
                 ${PROJECT_SOURCE_DIR}/platform/src/siphash.cpp
                 ${PROJECT_SOURCE_DIR}/platform/src/perfect_hash.cpp
                 ${PROJECT_SOURCE_DIR}/platform/src/perfect_hash_builder.cpp)
  target_include_directories(embed_assets PRIVATE ${PROJECT_SOURCE_DIR}/platform/include
                             ${PROJECT_SOURCE_DIR}/platform/src)
  target_link_libraries(embed_assets PRIVATE PkgConfig::BROTLI)
endif()

# embed_frontend(<output .cpp> <front-end directory> <namespace>): generates a
# source defining <namespace>::embedded_assets(); regenerated whenever a file
# of the front end (or the tool) changes.
function(embed_frontend OUTPUT DIR NAMESPACE)
  file(GLOB_RECURSE frontend_files CONFIGURE_DEPENDS ${DIR}/*)
  add_custom_command(OUTPUT ${OUTPUT}
                     COMMAND embed_assets ${DIR} ${OUTPUT} ${NAMESPACE}
                     DEPENDS embed_assets ${frontend_files}
                     COMMENT "Embedding the front end in ${DIR}"
                     VERBATIM)
endfunction()
