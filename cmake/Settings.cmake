# Build settings. Each ends up inside the exe, in a shortcut file or on a
# command line, so each is checked before anything is built.

# APP_HOST: the host of the web application's address. Only a plain DNS host
# name passes.
set(APP_HOST "zorvant.example.com" CACHE STRING "Host name of the web application's address")

# What the exe's version resource says about its maker; a maker shipping the
# launcher under its own name sets these.
set(LAUNCHER_PRODUCT "Zorvant" CACHE STRING "ProductName in the version resource")
set(LAUNCHER_COMPANY "Zorvant" CACHE STRING "CompanyName in the version resource")
set(LAUNCHER_COPYRIGHT "Copyright (C) 2026 Zorvant" CACHE STRING "LegalCopyright in the version resource")
# The product also names the shortcut files the launcher writes, the installed
# exe and its install folder.
set(LAUNCHER_SHORTCUT_FILE "${LAUNCHER_PRODUCT}.url")
# The web application's address, and the three lines of the shortcut files:
# the launcher and the installer both write these, from here.
set(LAUNCHER_APP_URL "https://${APP_HOST}/Pelsa_official_website/pages/app.html?from=app")
set(LAUNCHER_SHORTCUT_LINES "[InternetShortcut]" "URL=${LAUNCHER_APP_URL}" "IconIndex=0")

# What the release tells package managers and security reviews (the winget
# manifests and the SBOM, scripts/release/release_files.py).
string(REPLACE " " "" default_package_id "${LAUNCHER_COMPANY}.${LAUNCHER_PRODUCT}")
set(LAUNCHER_PACKAGE_ID "${default_package_id}" CACHE STRING "winget PackageIdentifier, Publisher.Package")
set(LAUNCHER_LICENSE "Proprietary" CACHE STRING "The launcher's licence: an SPDX expression, or Proprietary")
set(LAUNCHER_DESCRIPTION "${LAUNCHER_PRODUCT} opens the ${LAUNCHER_PRODUCT} web application in its own window."
    CACHE STRING "One sentence about the product (winget ShortDescription)")
# The https folder the release files are published in; empty: no winget
# manifests. The Makefile passes it on every configuration.
set(RELEASE_URL "" CACHE STRING "https folder where the release files are published")

# Signing: one way at most, each named here so that the build reruns when it
# changes. The password or PIN comes from SIGN_PASSWORD in the environment of
# the build, never from here. scripts/sign.sh reads these.
set(SIGN_CERT "" CACHE FILEPATH "PKCS#12 file that signs what ships; empty for unsigned files")
set(SIGN_PKCS11_MODULE "" CACHE FILEPATH "PKCS#11 module that holds the signing key")
set(SIGN_KEY "" CACHE STRING "The signing key in SIGN_PKCS11_MODULE, as a pkcs11: URI")
set(SIGN_CHAIN "" CACHE FILEPATH "PEM certificate chain, the signing certificate first")
set(SIGN_COMMAND "" CACHE STRING "Command that signs a file, run as: command IN OUT")
set(SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamp server for every signature")
set(SIGN_TSA_CAFILE "" CACHE FILEPATH "PEM trust anchors for time stamps; empty for the system's CA bundle")
set(SIGN_TIMEOUT "" CACHE STRING "Seconds each signing step may take; empty for 300")
set(signing_settings SIGN_CERT SIGN_PKCS11_MODULE SIGN_KEY SIGN_CHAIN SIGN_COMMAND SIGN_TIMESTAMP_URL SIGN_TSA_CAFILE
    SIGN_TIMEOUT)

function(check_signing)
    # A PIN in the key's URI would sit in this cache and on osslsigncode's
    # command line; it is taken out of the cache and not echoed.
    string(TOLOWER "${SIGN_KEY}" key)
    if(key MATCHES "pin-value|pin-source")
        unset(SIGN_KEY CACHE)
        message(FATAL_ERROR "SIGN_KEY holds a PIN (pin-value or pin-source): take it out of the URI and give it in "
                            "SIGN_PASSWORD in the environment.")
    endif()
    set(ways "")
    if(NOT SIGN_CERT STREQUAL "")
        list(APPEND ways "SIGN_CERT")
    endif()
    if(NOT SIGN_PKCS11_MODULE STREQUAL "" OR NOT SIGN_KEY STREQUAL "")
        list(APPEND ways "SIGN_PKCS11_MODULE/SIGN_KEY")
    endif()
    if(NOT SIGN_COMMAND STREQUAL "")
        list(APPEND ways "SIGN_COMMAND")
    endif()
    list(LENGTH ways count)
    if(count GREATER 1)
        list(JOIN ways " and " named)
        message(FATAL_ERROR "Signing is set more than one way: ${named}. Set one of them and leave the others empty.")
    endif()
    if(NOT SIGN_CHAIN STREQUAL "" AND NOT SIGN_CERT STREQUAL "")
        message(FATAL_ERROR "SIGN_CHAIN and SIGN_CERT conflict: the PKCS#12 file carries its own chain; "
                            "SIGN_CHAIN goes with SIGN_KEY or SIGN_COMMAND.")
    endif()
    if(NOT SIGN_CHAIN STREQUAL "" AND count EQUAL 0)
        message(FATAL_ERROR "SIGN_CHAIN is set, but no way to sign: set SIGN_PKCS11_MODULE and SIGN_KEY, "
                            "or SIGN_COMMAND.")
    endif()
    if("${ways}" STREQUAL "SIGN_PKCS11_MODULE/SIGN_KEY")
        foreach(setting SIGN_PKCS11_MODULE SIGN_KEY SIGN_CHAIN)
            if("${${setting}}" STREQUAL "")
                message(FATAL_ERROR "A key in a PKCS#11 module needs SIGN_PKCS11_MODULE, SIGN_KEY and SIGN_CHAIN; "
                                    "${setting} is empty.")
            endif()
        endforeach()
        if(NOT SIGN_KEY MATCHES "^pkcs11:")
            message(FATAL_ERROR "SIGN_KEY '${SIGN_KEY}' is not a pkcs11: URI.")
        endif()
    endif()
    if(NOT SIGN_TIMESTAMP_URL STREQUAL "" AND NOT SIGN_TIMESTAMP_URL MATCHES "^https?://[^ ]+$")
        message(FATAL_ERROR "SIGN_TIMESTAMP_URL '${SIGN_TIMESTAMP_URL}' must be an http or https address.")
    endif()
    if(NOT SIGN_TIMESTAMP_URL STREQUAL "" AND count EQUAL 0)
        message(FATAL_ERROR "SIGN_TIMESTAMP_URL is set, but no way to sign.")
    endif()
    if(NOT SIGN_TSA_CAFILE STREQUAL "" AND NOT EXISTS "${SIGN_TSA_CAFILE}")
        message(FATAL_ERROR "SIGN_TSA_CAFILE '${SIGN_TSA_CAFILE}' does not exist.")
    endif()
    if(NOT SIGN_TIMEOUT STREQUAL "" AND NOT SIGN_TIMEOUT MATCHES "^[1-9][0-9]*$")
        message(FATAL_ERROR "SIGN_TIMEOUT '${SIGN_TIMEOUT}' must be a number of seconds.")
    endif()
endfunction()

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

# Version-resource texts: printable ASCII without quotes or backslashes, so
# they stand in the resource script as written.
function(check_resource_text name)
    if(NOT "${${name}}" MATCHES "^[ -~]+$" OR "${${name}}" MATCHES "[\"\\]")
        message(FATAL_ERROR "${name} '${${name}}' must be printable ASCII without '\"' or '\\'.")
    endif()
endfunction()

# The product names files and a folder: nothing Windows refuses in a file name.
function(check_file_name_text name)
    string(TOUPPER "${${name}}" upper)
    if("${${name}}" MATCHES "[<>:/|?*]" OR "${${name}}" MATCHES "(^ |[ .]$)"
       OR upper MATCHES "^(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])$")
        message(FATAL_ERROR "${name} '${${name}}' names files and folders: it must be a valid Windows file name "
                            "(none of < > : / | ? *, no leading blank, no trailing blank or dot, no device name).")
    endif()
endfunction()

# winget's PackageIdentifier: two to eight dot-separated parts of 1 to 32
# characters, none a blank or one of \ / : * ? " < > |.
function(check_package_id id)
    set(part "[^. \t\\/:*?\"<>|]")
    set(parts "${part}+(\\.${part}+)+")
    string(REPLACE "." ";" pieces "${id}")
    list(LENGTH pieces count)
    set(too_long FALSE)
    foreach(piece IN LISTS pieces)
        string(LENGTH "${piece}" length)
        if(length GREATER 32)
            set(too_long TRUE)
        endif()
    endforeach()
    if(NOT id MATCHES "^${parts}$" OR NOT id MATCHES "^[ -~]+$" OR too_long OR count GREATER 8)
        message(FATAL_ERROR "LAUNCHER_PACKAGE_ID '${id}' is not a winget package identifier: it must be two to eight "
                            "dot-separated parts of 1 to 32 characters without blanks or \\ / : * ? \" < > |.")
    endif()
endfunction()

function(check_release_url url)
    if(NOT url STREQUAL "" AND NOT url MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~%/+-]*)?$")
        message(FATAL_ERROR "RELEASE_URL '${url}' must be an https address of a folder (letters, digits and "
                            "- . _ ~ % / + in its path).")
    endif()
endfunction()

check_app_host("${APP_HOST}")
check_package_id("${LAUNCHER_PACKAGE_ID}")
check_release_url("${RELEASE_URL}")
foreach(setting LAUNCHER_PRODUCT LAUNCHER_COMPANY LAUNCHER_COPYRIGHT LAUNCHER_LICENSE LAUNCHER_DESCRIPTION)
    check_resource_text(${setting})
endforeach()
check_file_name_text(LAUNCHER_PRODUCT)
check_signing()
