add_fuzz_target(semver_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/semver_fuzz.cpp
                ${CMAKE_SOURCE_DIR}/platform/src/semver.cpp)
