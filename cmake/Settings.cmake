# Build settings. Each ends up inside the exe, in a shortcut file or on a
# command line, so each is checked before anything is built.

# The product's identity (names, version, address, icon) comes from
# product.json, read by cmake/Product.cmake before project().

# The names derived from it (the shortcut files, the installed exe, its
# folder, the release files) are scripts/product/product.py's, in the
# generated views it writes.

# The https folder the release files are published in; empty: no winget
# manifests. The Makefile passes it on every configuration.
set(RELEASE_URL "" CACHE STRING "https folder where the release files are published")
# The tag a release is built from (v<version>), or empty. The Makefile passes
# it on every configuration; a tag that names another version stops it.
set(RELEASE_TAG "" CACHE STRING "The release's tag, v<version>; empty when not building from a tag")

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

function(check_release_url url)
    if(NOT url STREQUAL "" AND NOT url MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~%/+-]*)?$")
        message(FATAL_ERROR "RELEASE_URL '${url}' must be an https address of a folder (letters, digits and "
                            "- . _ ~ % / + in its path).")
    endif()
endfunction()

check_release_url("${RELEASE_URL}")
if(NOT RELEASE_TAG STREQUAL "" AND NOT RELEASE_TAG STREQUAL "v${PROJECT_VERSION}")
    message(FATAL_ERROR "RELEASE_TAG '${RELEASE_TAG}' does not name this build's version ${PROJECT_VERSION}: "
                        "tag the release v${PROJECT_VERSION}, or set \"version\" in product.json to the tag's "
                        "version. Nothing was built.")
endif()
check_signing()
