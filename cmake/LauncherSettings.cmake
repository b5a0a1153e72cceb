# Build settings of a launcher executable, as a generated header per target.

function(launcher_check_settings url key version)
    # Any folder on the host; no query or fragment. Quotes, backslashes, blanks, tabs
    # and line breaks are refused: the URL is compiled into a string literal.
    # A comma-separated list of such URLs names further locations of the manifest.
    set(plain "[^/?#,\"\\\\ \t\r\n]")
    set(one "https://${plain}+(/${plain}*)*/version_update_info\\.xml")
    if(NOT url MATCHES "^${one}(,${one})*$")
        message(FATAL_ERROR "LAUNCHER_MANIFEST_URL must be an https URL whose last path segment "
                            "is version_update_info.xml, without query or fragment, or a "
                            "comma-separated list of such URLs, got '${url}'")
    endif()
    if(NOT key MATCHES "^[A-Za-z_][A-Za-z0-9._-]*$")
        message(FATAL_ERROR "LAUNCHER_KEY must be an XML element name, got '${key}'")
    endif()
    if(version STREQUAL "" OR version MATCHES "[\"\\\\]")
        message(FATAL_ERROR "LAUNCHER_VERSION must be a non-empty plain text, got '${version}'")
    endif()
endfunction()

# A comma-separated list of Ed25519 public keys, 64 hex digits each; may be empty.
function(launcher_check_public_keys keys)
    string(REPEAT "[0-9A-Fa-f]" 64 hex)
    if(NOT keys STREQUAL "" AND NOT keys MATCHES "^${hex}(,${hex})*$")
        message(FATAL_ERROR "LAUNCHER_PUBLIC_KEYS must be a comma-separated list of Ed25519 "
                            "public keys, 64 hex digits each, without blanks "
                            "(tools/publish keygen prints one), got '${keys}'")
    endif()
endfunction()

# A site name (letters, digits, ".", "_", "-") and a serial of at most 2^53.
function(launcher_check_binding site serial)
    if(NOT site MATCHES "^[A-Za-z0-9._-]+$")
        message(FATAL_ERROR "LAUNCHER_SITE must be a name of letters, digits, '.', '_' and '-', "
                            "got '${site}'")
    endif()
    string(LENGTH "${serial}" digits)
    if(NOT serial MATCHES "^[0-9]+$" OR digits GREATER 16 OR serial GREATER 9007199254740992)
        message(FATAL_ERROR "LAUNCHER_MIN_SERIAL must be a decimal serial of at most 2^53 "
                            "(tools/publish prints the current one), got '${serial}'")
    endif()
endfunction()

# launcher_build_settings(<target> URL <url> KEY <key> VERSION <version> [PUBLIC_KEYS <keys>]
#                         [SITE <name>] [MIN_SERIAL <serial>])
# Gives <target> a private "build_settings.h" holding the constants; without
# PUBLIC_KEYS the list of keys is empty; SITE and MIN_SERIAL default to LAUNCHER_SITE and
# LAUNCHER_MIN_SERIAL.
function(launcher_build_settings target)
    cmake_parse_arguments(ARG ""
                          "URL;KEY;VERSION;PUBLIC_KEYS;SITE;MIN_SERIAL;CONNECTIONS;SPLIT_MIN_BYTES"
                          "" ${ARGN})
    # What a target does not give is the build's setting of the same name.
    foreach(name CONNECTIONS SPLIT_MIN_BYTES SITE MIN_SERIAL)
        if(NOT ARG_${name})
            set(ARG_${name} "${LAUNCHER_${name}}")
        endif()
    endforeach()
    launcher_check_settings("${ARG_URL}" "${ARG_KEY}" "${ARG_VERSION}")
    launcher_check_public_keys("${ARG_PUBLIC_KEYS}")
    launcher_check_binding("${ARG_SITE}" "${ARG_MIN_SERIAL}")
    set(SETTING_SITE "${ARG_SITE}")
    set(SETTING_MIN_SERIAL "${ARG_MIN_SERIAL}")
    set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_settings")
    set(SETTING_MANIFEST_URL "${ARG_URL}")
    set(SETTING_LAUNCHER_KEY "${ARG_KEY}")
    set(SETTING_LAUNCHER_VERSION "${ARG_VERSION}")
    set(SETTING_PUBLIC_KEYS "${ARG_PUBLIC_KEYS}")
    set(SETTING_RETRY_BASE_MS "${LAUNCHER_RETRY_BASE_MS}")
    set(SETTING_CONNECTIONS "${ARG_CONNECTIONS}")
    set(SETTING_SPLIT_MIN_BYTES "${ARG_SPLIT_MIN_BYTES}")
    set(SETTING_TEST_VENDOR_PORT 0)
    # A list of locations qualifies by its first (a test puts a dead one on 127.0.0.2).
    if(LAUNCHER_TESTS AND ARG_URL MATCHES "^https://127\\.0\\.0\\.[0-9]+:[0-9]+/")
        set(SETTING_TEST_VENDOR_PORT 1)
    endif()
    configure_file("${PROJECT_SOURCE_DIR}/source/app/build_settings.h.in"
                   "${dir}/build_settings.h" @ONLY)
    target_include_directories(${target} PRIVATE "${dir}")
endfunction()

# launcher_library(<name> [SOURCES_GLOB <glob>...] LIBS <libs>...)
# A static library of every .cpp in the calling folder (or the given globs).
function(launcher_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES_GLOB;LIBS" ${ARGN})
    if(NOT ARG_SOURCES_GLOB)
        set(ARG_SOURCES_GLOB "*.cpp")
    endif()
    file(GLOB sources CONFIGURE_DEPENDS ${ARG_SOURCES_GLOB})
    if(NOT sources)
        message(FATAL_ERROR "library ${name}: no sources match ${ARG_SOURCES_GLOB}")
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/source")
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# launcher_install_stripped(<target>): installs <target>'s program into the prefix's top
# folder without debug information or symbols, whatever the build type. The debug
# information is first copied to "<program>.debug" beside the program in the build
# folder, and the installed program names that file (.gnu_debuglink), so gdb given
# the build folder's copy reads a crash of the shipped one.
function(launcher_install_stripped target)
    if(NOT CMAKE_OBJCOPY OR NOT CMAKE_STRIP)
        message(FATAL_ERROR "installing ${target} stripped needs objcopy and strip "
                            "(binutils; for Windows binutils-mingw-w64-i686)")
    endif()
    install(TARGETS ${target} RUNTIME DESTINATION .)
    set(built "$<TARGET_FILE:${target}>")
    set(installed "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/$<TARGET_FILE_NAME:${target}>")
    install(CODE "
        function(launcher_run_tool)
            execute_process(COMMAND \${ARGN} RESULT_VARIABLE status)
            if(NOT status EQUAL 0)
                message(FATAL_ERROR \"failed (\${status}): \${ARGN}\")
            endif()
        endfunction()
        launcher_run_tool(\"${CMAKE_OBJCOPY}\" --only-keep-debug \"${built}\" \"${built}.debug\")
        launcher_run_tool(\"${CMAKE_STRIP}\" --strip-all \"${installed}\")
        launcher_run_tool(\"${CMAKE_OBJCOPY}\" \"--add-gnu-debuglink=${built}.debug\" \"${installed}\")
        message(STATUS \"Stripped: ${installed}; debug information kept in ${built}.debug\")
    ")
endfunction()
