add_fuzz_target(path_text_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/path_text_fuzz.cpp
                ${CMAKE_SOURCE_DIR}/platform/src/path_text.cpp)
