# APP_HOST: the host of the web application's address. It ends up inside a
# shortcut file and on command lines, so only a plain DNS host name passes.
set(APP_HOST "zorvant.example.com" CACHE STRING "Host name of the web application's address")

function(check_app_host host)
    string(LENGTH "${host}" length)
    if(length EQUAL 0 OR length GREATER 253)
        message(FATAL_ERROR "APP_HOST '${host}' is not a host name: it must have 1 to 253 characters.")
    endif()
    if(NOT host MATCHES "^[A-Za-z0-9.-]+$")
        message(FATAL_ERROR "APP_HOST '${host}' is not a host name: only letters, digits, hyphens and dots may appear.")
    endif()
    string(REPLACE "." ";" labels "${host}.")
    list(POP_BACK labels) # the empty text after the final dot added above
    foreach(label IN LISTS labels)
        string(LENGTH "${label}" label_length)
        if(label_length EQUAL 0 OR label_length GREATER 63
           OR NOT label MATCHES "^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?$")
            message(FATAL_ERROR
                "APP_HOST '${host}' is not a host name: use letters, digits, hyphens (not at either end of a "
                "label) and dots between labels of 1 to 63 characters.")
        endif()
    endforeach()
endfunction()

check_app_host("${APP_HOST}")
