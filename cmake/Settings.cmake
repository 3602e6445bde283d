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
set(SIGN_CHAIN "" CACHE FILEPATH "PEM certificate chain: the signing certificate, then its CA's up to the root")
set(SIGN_COMMAND "" CACHE STRING "Command that signs a file, run as: command IN OUT; SIGN_CHAIN names its certificate")
set(SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamp server for every signature")
set(SIGN_TSA_CAFILE "" CACHE FILEPATH "PEM trust anchors for time stamps; empty for the system's CA bundle")
set(SIGN_TIMEOUT "" CACHE STRING "Seconds each signing step may take; empty for 300")
set(signing_settings SIGN_CERT SIGN_PKCS11_MODULE SIGN_KEY SIGN_CHAIN SIGN_COMMAND SIGN_TIMESTAMP_URL SIGN_TSA_CAFILE
    SIGN_TIMEOUT)

# scripts/sign.sh checks the signing settings, for configuring, make and the
# signing alike; it reads them from its environment, so that a PIN in SIGN_KEY
# reaches no command line.
function(check_signing)
    foreach(setting IN LISTS signing_settings)
        set(kept_${setting} "$ENV{${setting}}")
        set(ENV{${setting}} "${${setting}}")
    endforeach()
    execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/sign.sh --check-settings
        RESULT_VARIABLE status ERROR_VARIABLE reason OUTPUT_QUIET)
    foreach(setting IN LISTS signing_settings)
        set(ENV{${setting}} "${kept_${setting}}")
    endforeach()
    # Status 3: the key's URI holds a PIN, which leaves the cache at once.
    if(status EQUAL 3)
        unset(SIGN_KEY CACHE)
    endif()
    if(NOT status EQUAL 0)
        string(STRIP "${reason}" reason)
        message(FATAL_ERROR "${reason}")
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
