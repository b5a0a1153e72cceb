# Run by CTest (cmake -P): fails when the run lacks what some tests need, so that their
# skipping is seen. -DPORT=<the build's loopback vendor port, may be empty>, and
# -DDISPLAY_NEEDED=ON for the window tests. LAUNCHER_TESTS_ALLOW_SKIP in the
# environment accepts the skips.
set(missing "")
if(PORT STREQUAL "")
    list(APPEND missing "a build for a loopback vendor port (configure with \
-DLAUNCHER_MANIFEST_URL=https://127.0.0.1:PORT/version_update_info.xml)")
endif()
if(DISPLAY_NEEDED AND "$ENV{DISPLAY}" STREQUAL "")
    list(APPEND missing "an X display in DISPLAY (for example from Xvfb)")
endif()
if(missing STREQUAL "")
    message(STATUS "test environment complete")
elseif(DEFINED ENV{LAUNCHER_TESTS_ALLOW_SKIP})
    string(JOIN "; " text ${missing})
    message(STATUS "tests skipped for want of: ${text} (LAUNCHER_TESTS_ALLOW_SKIP is set)")
else()
    string(JOIN "; " text ${missing})
    message(FATAL_ERROR "tests would be skipped for want of: ${text}. Provide it, or set "
                        "LAUNCHER_TESTS_ALLOW_SKIP=1 to accept the skips.")
endif()
