# Runs launcher_check_public_keys on each value in a cmake process of its own
# (a refusal is a FATAL_ERROR) and fails when a value is judged wrongly.
cmake_minimum_required(VERSION 3.25)
if(DEFINED VALUE)
    include("${SETTINGS}")
    launcher_check_public_keys("${VALUE}")
    return()
endif()

string(REPEAT "ab" 32 key)
string(REPEAT "CD" 32 upper)
set(accepted "" "${key}" "${upper}" "${key},${upper}")
set(refused "," "${key}," ",${key}" "${key},,${key}" "${key}, ${key}" " ${key}" "${key}0"
            "ab${key}" "xy" "${key}\;${key}")
string(SUBSTRING "${key}" 1 63 short)
list(APPEND refused "${short}")

foreach(expect accepted refused)
    foreach(value IN LISTS ${expect})
        execute_process(COMMAND "${CMAKE_COMMAND}" "-DSETTINGS=${SETTINGS}" "-DVALUE=${value}"
                                -P "${CMAKE_CURRENT_LIST_FILE}"
                        RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
        if(expect STREQUAL "accepted" AND NOT result EQUAL 0)
            message(FATAL_ERROR "refused '${value}': ${errors}")
        elseif(expect STREQUAL "refused" AND result EQUAL 0)
            message(FATAL_ERROR "accepted '${value}'")
        elseif(expect STREQUAL "refused" AND NOT errors MATCHES "LAUNCHER_PUBLIC_KEYS must be")
            message(FATAL_ERROR "refused '${value}' for another reason: ${errors}")
        endif()
    endforeach()
endforeach()
