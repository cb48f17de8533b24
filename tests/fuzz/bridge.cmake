add_fuzz_target(bridge_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bridge_fuzz.cpp
                ${CMAKE_SOURCE_DIR}/platform/src/bridge_message.cpp
                ${CMAKE_SOURCE_DIR}/platform/src/bridge_script.cpp
                LIBS nlohmann_json::nlohmann_json)
