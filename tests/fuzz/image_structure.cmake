add_fuzz_target(image_structure_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/image_structure_fuzz.cpp
                ${CMAKE_SOURCE_DIR}/platform/src/commands/image_structure.cpp)
