# Configures the project (PROJECT_DIR) in WORK_DIR as the vendor guide's example does, once
# with a loopback URL but without tests (no launcher of it takes a port from the
# environment), and once more with a URL that the check refuses.
file(REMOVE_RECURSE "${WORK_DIR}")
set(url "https://updates.example.com/vantorium/version_update_info.xml")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${PROJECT_DIR}" -B "${WORK_DIR}/good"
                        "-DLAUNCHER_MANIFEST_URL=${url}" -DLAUNCHER_VERSION=0.2.3
                        -DLAUNCHER_TESTS=OFF
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the vendor example did not configure: ${err}")
endif()
file(GLOB_RECURSE headers "${WORK_DIR}/good/source/app/*/build_settings.h")
if(NOT headers)
    message(FATAL_ERROR "no build_settings.h was generated")
endif()
foreach(header ${headers})
    file(READ "${header}" text)
    string(FIND "${text}" "\"${url}\"" at)
    if(at LESS 0)
        message(FATAL_ERROR "${header} does not hold the URL:\n${text}")
    endif()
endforeach()

set(loopback "https://127.0.0.1:25000/version_update_info.xml")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${PROJECT_DIR}" -B "${WORK_DIR}/loopback"
                        "-DLAUNCHER_MANIFEST_URL=${loopback}" -DLAUNCHER_TESTS=OFF
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the loopback build did not configure: ${err}")
endif()
file(GLOB_RECURSE headers "${WORK_DIR}/loopback/source/app/*/build_settings.h")
if(NOT headers)
    message(FATAL_ERROR "no build_settings.h was generated for the loopback build")
endif()
foreach(header ${headers})
    file(READ "${header}" text)
    if(NOT text MATCHES "#define BUILD_TEST_VENDOR_PORT 0\n")
        message(FATAL_ERROR "${header} lets a build without tests take its port:\n${text}")
    endif()
endforeach()

execute_process(COMMAND "${CMAKE_COMMAND}" -S "${PROJECT_DIR}" -B "${WORK_DIR}/bad"
                        "-DLAUNCHER_MANIFEST_URL=${url}?channel=beta" -DLAUNCHER_TESTS=OFF
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
if(status EQUAL 0 OR NOT err MATCHES "LAUNCHER_MANIFEST_URL must be an https URL")
    message(FATAL_ERROR "a URL with a query was not refused at configure time: ${err}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
