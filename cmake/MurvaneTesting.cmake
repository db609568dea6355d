# murvane_add_gtest(<target> SOURCES <files...> LIBRARIES <libs...> [PROPERTIES <ctest properties...>]
#                   [LOCK_FILTER <gtest filter>] [LOCK <resources...>])
#
# LOCK: the tests hold the RESOURCE_LOCK of every resource named (for example the keyring and the
# sound server); with LOCK_FILTER only those whose names match the filter (for example
# "*Keyring*") do, and the others of the same executable run freely in parallel.
#
# One GoogleTest executable per module. Tests are listed when ctest runs (not at build time), so a
# test that needs a sound server or a session bus is only started inside the test command's services.
include(GoogleTest)

find_package(GTest REQUIRED)

# The locks are set once the tests are listed, from the list the listing makes: a property value
# handed to gtest_discover_tests is split at its semicolons, so two resources would become one
# resource and a stray property name.
function(_murvane_lock_discovered list locks)
    set(file "${CMAKE_CURRENT_BINARY_DIR}/${list}_locks.cmake")
    file(WRITE "${file}"
        "foreach(test IN LISTS ${list})\n"
        "    set_tests_properties(\"\${test}\" PROPERTIES RESOURCE_LOCK \"${locks}\")\n"
        "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()

function(murvane_add_gtest target)
    cmake_parse_arguments(ARG "" "LOCK_FILTER" "SOURCES;LIBRARIES;PROPERTIES;LOCK" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${target} PRIVATE
        MURVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        MURVANE_BINARY_DIR="${PROJECT_BINARY_DIR}")
    set(common DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
    set(properties PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 600 ${ARG_PROPERTIES})
    if(ARG_LOCK_FILTER)
        gtest_discover_tests(${target} ${common} TEST_FILTER "-${ARG_LOCK_FILTER}" ${properties}
            TEST_LIST ${target}_free_TESTS)
        gtest_discover_tests(${target} ${common} TEST_FILTER "${ARG_LOCK_FILTER}" ${properties}
            TEST_LIST ${target}_locked_TESTS)
        _murvane_lock_discovered(${target}_locked_TESTS "${ARG_LOCK}")
    else()
        gtest_discover_tests(${target} ${common} ${properties} TEST_LIST ${target}_TESTS)
        if(ARG_LOCK)
            _murvane_lock_discovered(${target}_TESTS "${ARG_LOCK}")
        endif()
    endif()
endfunction()
