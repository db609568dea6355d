# murvane_add_gtest(<target> SOURCES <files...> LIBRARIES <libs...> [PROPERTIES <ctest properties...>]
#                   [LOCK_FILTER <gtest filter> LOCK <resource>])
#
# LOCK_FILTER/LOCK: the tests whose names match the filter (for example "*Keyring*") hold the
# RESOURCE_LOCK <resource>; the others of the same executable run freely in parallel.
#
# One GoogleTest executable per module. Tests are listed when ctest runs (not at build time), so a
# test that needs a sound server or a session bus is only started inside the test command's services.
include(GoogleTest)

find_package(GTest REQUIRED)

function(murvane_add_gtest target)
    cmake_parse_arguments(ARG "" "LOCK_FILTER;LOCK" "SOURCES;LIBRARIES;PROPERTIES" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${target} PRIVATE
        MURVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        MURVANE_BINARY_DIR="${PROJECT_BINARY_DIR}")
    if(ARG_LOCK_FILTER)
        gtest_discover_tests(${target}
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT 60
            TEST_FILTER "-${ARG_LOCK_FILTER}"
            PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 600 ${ARG_PROPERTIES})
        gtest_discover_tests(${target}
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT 60
            TEST_FILTER "${ARG_LOCK_FILTER}"
            PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 600 ${ARG_PROPERTIES}
                RESOURCE_LOCK ${ARG_LOCK})
    else()
        gtest_discover_tests(${target}
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT 60
            PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 600 ${ARG_PROPERTIES})
    endif()
endfunction()
