# CTest fixtures that run a throwaway devstack (own PostgreSQL cluster and server on free ports,
# state under the build folder) for the tests that need a backend, and stop it afterwards,
# also when tests fail.
#
#   velmora_use_devstack(<test> [NOCONFIRM])
#
# makes <test> require the fixture and sets VELMORA_DEVSTACK_ENV to a file of KEY=VALUE lines:
# VELMORA_BACKEND_URL, VELMORA_ANON_KEY, VELMORA_DEMO_EMAIL, VELMORA_DEMO_PASSWORD,
# VELMORA_SECOND_EMAIL, VELMORA_SECOND_PASSWORD, VELMORA_PG_URI, VELMORA_WORKER_PACE_MS (0: the
# task worker finishes at once), VELMORA_AUTOCONFIRM. NOCONFIRM selects a second instance whose
# sign-up needs e-mail confirmation. Call it after the test's own ENVIRONMENT is set.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/DevstackDefaults.cmake)

set(VELMORA_DEVSTACK_FIXTURE_ROOT ${CMAKE_BINARY_DIR}/devstack-fixtures
    CACHE INTERNAL "State folders of the test devstacks")

function(_velmora_devstack_fixture instance autoconfirm)
    get_property(defined GLOBAL PROPERTY _velmora_devstack_fixture_${instance})
    if(defined)
        return()
    endif()
    set_property(GLOBAL PROPERTY _velmora_devstack_fixture_${instance} TRUE)
    set(home ${VELMORA_DEVSTACK_FIXTURE_ROOT}/${instance})
    set(script ${PROJECT_SOURCE_DIR}/scripts/devstack)
    add_test(NAME devstack_fixture_${instance}_start
        COMMAND ${CMAKE_COMMAND} -E env
            VELMORA_DEVSTACK_HOME=${home}
            VELMORA_DEVSTACK_BIN=$<TARGET_FILE:velmora-devstack>
            VELMORA_DEVSTACK_FRESH=1
            VELMORA_DEVSTACK_PORT=auto
            VELMORA_DEVSTACK_PG_PORT=auto
            VELMORA_WORKER_PACE_MS=0
            VELMORA_AUTOCONFIRM=${autoconfirm}
            bash ${script} start)
    set_tests_properties(devstack_fixture_${instance}_start PROPERTIES
        FIXTURES_SETUP devstack_${instance} LABELS devstack TIMEOUT 300)
    add_test(NAME devstack_fixture_${instance}_stop
        COMMAND ${CMAKE_COMMAND} -E env VELMORA_DEVSTACK_HOME=${home} bash ${script} stop)
    set_tests_properties(devstack_fixture_${instance}_stop PROPERTIES
        FIXTURES_CLEANUP devstack_${instance} LABELS devstack TIMEOUT 120)
endfunction()

function(velmora_use_devstack test)
    cmake_parse_arguments(arg "NOCONFIRM" "" "" ${ARGN})
    if(arg_NOCONFIRM)
        set(instance noconfirm)
        set(autoconfirm 0)
    else()
        set(instance main)
        set(autoconfirm 1)
    endif()
    _velmora_devstack_fixture(${instance} ${autoconfirm})
    set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED devstack_${instance})
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
        VELMORA_DEVSTACK_ENV=${VELMORA_DEVSTACK_FIXTURE_ROOT}/${instance}/env)
endfunction()
