set(PARLANE_TEST_SETTINGS ${CMAKE_SOURCE_DIR}/tests/support/loopback-services.ini)

# Everything ctest runs in this tree, and nothing else: the test command
# builds this target, not the benchmarks. The programs and the fake services
# are here for the end-to-end tests that start them.
add_custom_target(parlane_tests)
add_dependencies(parlane_tests parlane_runtime_files)

# Scratch space of the tests and fuzz targets that need files of their own
# (TMPDIR points there): one folder in the build tree, emptied by the test
# command before each run, instead of folders left in /tmp by processes that
# end without running their destructors.
set(PARLANE_TEST_TMPDIR ${CMAKE_BINARY_DIR}/test-tmp)
file(MAKE_DIRECTORY ${PARLANE_TEST_TMPDIR})

# parlane_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [X11]
#                  [UNSANITIZED] [NO_LEAK_CHECK] [OWN_FOLDER] [LABELS <labels...>])
#
# Builds a QtTest executable and registers it with ctest. Tests run with the
# offscreen platform unless X11 is given; those run on the X server that the
# test command starts (DISPLAY is passed through), one at a time.
# PARLANE_SETTINGS starts out as tests/support/loopback-services.ini, which
# points every service at a closed port on 127.0.0.1; tests point it at
# their own file (TestSettings keeps those values underneath its own). In
# the sanitizer build every test is built and runs under ASan + UBSan (label
# asan) unless it says UNSANITIZED, with the reason in a comment where it is
# defined; such a test is still defined there (folders set their own
# properties on it) but not built (label unsanitized).
#
# NO_LEAK_CHECK keeps ASan and UBSan but turns the leak check off, for tests
# whose leaks at exit cannot be told apart from Qt's or the system's (the
# reason goes beside the call).
#
# OWN_FOLDER puts the executable in a folder of its own: a test that writes
# beside its executable ("guid.dat", the device id) must not change it under
# the others.
function(parlane_add_test)
    cmake_parse_arguments(T "X11;UNSANITIZED;NO_LEAK_CHECK;OWN_FOLDER" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
    set(_exclude)
    if(PARLANE_SANITIZE)
        if(NOT T_UNSANITIZED)
            list(APPEND T_LABELS asan)
            list(APPEND T_ENV ${PARLANE_SANITIZER_ENV})
            if(T_NO_LEAK_CHECK)
                list(APPEND T_ENV "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:detect_stack_use_after_return=1")
            else()
                # Qt's GLX support loads the system's OpenGL driver (Mesa's
                # software one on the virtual X server), which on some
                # processors leaves a block that it allocated when the driver
                # is unloaded at exit: the leak checker then reports a stack
                # in an unknown module, which no suppression can name. These
                # tests draw nothing with OpenGL, so they run without GLX.
                list(APPEND T_ENV "QT_XCB_GL_INTEGRATION=none" "QT_QPA_OFFSCREEN_NO_GLX=1")
            endif()
        else()
            set(_exclude EXCLUDE_FROM_ALL)
            list(APPEND T_LABELS unsanitized)
        endif()
    endif()
    add_executable(${T_NAME} ${_exclude} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE Qt5::Test ${T_LIBS})
    if(T_OWN_FOLDER)
        set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME})
    else()
        set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PARLANE_BIN_DIR})
    endif()
    add_dependencies(${T_NAME} parlane_runtime_files)
    if(PARLANE_SANITIZE AND NOT T_UNSANITIZED)
        add_dependencies(parlane_sanitized ${T_NAME})
        # The fuzzer's coverage hooks serve the libraries whose inputs it
        # mutates and the fuzz targets; a test's own code does without them,
        # which builds it a third faster.
        target_compile_options(${T_NAME} PRIVATE -fno-sanitize=fuzzer-no-link)
    endif()
    if(NOT _exclude)
        add_dependencies(parlane_tests ${T_NAME})
    endif()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    if(T_X11)
        set(_env "QT_QPA_PLATFORM=xcb")
        list(APPEND T_LABELS x11)
    else()
        set(_env "QT_QPA_PLATFORM=offscreen")
    endif()
    # A home of its own for every test: windows that hold a web view (the
    # login window of every main window) start Chromium, which keeps its
    # profile and caches there, and cannot use its sandbox as root.
    set(_home ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}.home)
    list(APPEND _env "XDG_DATA_HOME=${_home}/data" "XDG_CONFIG_HOME=${_home}/config"
        "XDG_CACHE_HOME=${_home}/cache" "QTWEBENGINE_DISABLE_SANDBOX=1"
        "PARLANE_SETTINGS=${PARLANE_TEST_SETTINGS}" "TMPDIR=${PARLANE_TEST_TMPDIR}")
    # Chromium inside the web views: no sandbox as root, no GPU, and none of
    # its own background connections.
    list(APPEND _env "QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-sandbox --disable-background-networking --disable-component-update --disable-sync --disable-quic --no-first-run --disable-domain-reliability --disable-client-side-phishing-detection")
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES
        ENVIRONMENT "${_env};${T_ENV}"
        TIMEOUT ${T_TIMEOUT}
        LABELS "${T_LABELS}")
    # Tests on the X server read what the screen shows and click on it; a
    # window of another test shown on top would change both. They take the
    # server one at a time (folders append their own locks).
    if(T_X11)
        set_property(TEST ${T_NAME} APPEND PROPERTY RESOURCE_LOCK x_server)
    endif()
endfunction()
