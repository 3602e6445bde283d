# The product's identity: product.json at the project's root is the one place
# for it. Every name, the version, the address and the icon of what is built
# come from there; CMakeLists.txt includes this before project(), which takes
# the version.
#
# Each key has a cache setting of its own. When it is not empty it overrides
# the file for that build tree (cmake -DLAUNCHER_PRODUCT=Acme, or
# make LAUNCHER_PRODUCT=Acme), and the configure says so; set empty
# (-DLAUNCHER_PRODUCT=) it returns the key to the file:
#   name        LAUNCHER_PRODUCT      needed
#   company     LAUNCHER_COMPANY      needed
#   host        APP_HOST              needed
#   path        APP_PATH              /Pelsa_official_website/pages/app.html?from=app
#   version     LAUNCHER_VERSION      1.0.0
#   copyright   LAUNCHER_COPYRIGHT    Copyright (C) 2026 <company>
#   icon        LAUNCHER_ICON         scripts/windows-launcher/icon/launcher.ico
#   packageId   LAUNCHER_PACKAGE_ID   <company>.<name>, blanks left out
#   description LAUNCHER_DESCRIPTION  <name> opens the <name> web application in its own window.
#   license     LAUNCHER_LICENSE      Proprietary
# The defaults follow the effective name and company, overridden or not.
#
# The rest of the build reads the effective values: normal variables of the
# same names, which shadow the cache entries. So ${LAUNCHER_PRODUCT} is the
# override when one is given, else the file's name; LAUNCHER_ICON is the
# icon's absolute path; LAUNCHER_VERSION is the version project() takes
# (PROJECT_VERSION); LAUNCHER_APP_URL is the whole address, https://host/path.
# Nothing derived is cached: each configure derives it afresh from the file,
# and a change to the file runs the configure again.

set(product_file "${CMAKE_SOURCE_DIR}/product.json")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${product_file}")

# Each key, its setting, and the setting's description.
set(product_keys name company host path version copyright icon packageId description license)
set(product_setting_name LAUNCHER_PRODUCT)
set(product_help_name "The product's name (ProductName, the exe's, folder's and shortcut's names)")
set(product_setting_company LAUNCHER_COMPANY)
set(product_help_company "The maker (CompanyName, winget Publisher)")
set(product_setting_host APP_HOST)
set(product_help_host "Host name of the web application's address")
set(product_setting_path APP_PATH)
set(product_help_path "Path and query of the web application's address, from its first /")
set(product_setting_version LAUNCHER_VERSION)
set(product_help_version "The version, major.minor.patch")
set(product_setting_copyright LAUNCHER_COPYRIGHT)
set(product_help_copyright "LegalCopyright in the version resources, winget Copyright")
set(product_setting_icon LAUNCHER_ICON)
set(product_help_icon "The icon's source picture, relative to the project's root")
set(product_setting_packageId LAUNCHER_PACKAGE_ID)
set(product_help_packageId "winget PackageIdentifier, Publisher.Package")
set(product_setting_description LAUNCHER_DESCRIPTION)
set(product_help_description "One sentence about the product (winget ShortDescription)")
set(product_setting_license LAUNCHER_LICENSE)
set(product_help_license "The launcher's licence for winget and the SBOM: an SPDX expression, or Proprietary")
# The settings, empty unless given; each description says which key it overrides.
foreach(key IN LISTS product_keys)
    string(APPEND product_help_${key} "; empty: product.json's \"${key}\"")
endforeach()
set(LAUNCHER_PRODUCT "" CACHE STRING "${product_help_name}")
set(LAUNCHER_COMPANY "" CACHE STRING "${product_help_company}")
set(APP_HOST "" CACHE STRING "${product_help_host}")
set(APP_PATH "" CACHE STRING "${product_help_path}")
set(LAUNCHER_VERSION "" CACHE STRING "${product_help_version}")
set(LAUNCHER_COPYRIGHT "" CACHE STRING "${product_help_copyright}")
set(LAUNCHER_ICON "" CACHE STRING "${product_help_icon}")
set(LAUNCHER_PACKAGE_ID "" CACHE STRING "${product_help_packageId}")
set(LAUNCHER_DESCRIPTION "" CACHE STRING "${product_help_description}")
set(LAUNCHER_LICENSE "" CACHE STRING "${product_help_license}")

function(product_file_error text)
    message(FATAL_ERROR "product.json: ${text}")
endfunction()

# --- reading the file ----------------------------------------------------------

if(NOT EXISTS "${product_file}")
    message(FATAL_ERROR "product.json is missing from the project's root: it names the product "
                        "(\"name\", \"company\" and \"host\" at least).")
endif()
file(READ "${product_file}" product_text)
string(JSON product_length ERROR_VARIABLE product_error LENGTH "${product_text}")
if(product_error MATCHES "^failed parsing")
    product_file_error("not valid JSON: ${product_error}")
elseif(product_error OR NOT product_text MATCHES "^[ \t\r\n]*{")
    product_file_error("must hold one JSON object, {\"name\": ..., \"company\": ..., \"host\": ...}")
endif()
foreach(key IN LISTS product_keys)
    set(product_given_${key} FALSE)
endforeach()
if(product_length GREATER 0)
    math(EXPR product_last "${product_length} - 1")
    foreach(index RANGE ${product_last})
        string(JSON key MEMBER "${product_text}" ${index})
        if(NOT key IN_LIST product_keys)
            list(JOIN product_keys ", " known)
            product_file_error("unknown key \"${key}\"; the keys are ${known}.")
        endif()
        string(JSON type TYPE "${product_text}" "${key}")
        if(NOT type STREQUAL "STRING")
            product_file_error("\"${key}\" must be a JSON string (in double quotes), not ${type}.")
        endif()
        string(JSON value GET "${product_text}" "${key}")
        if(value STREQUAL "")
            product_file_error("\"${key}\" is empty: give it a value, or leave the key out for its default.")
        endif()
        set(product_file_${key} "${value}")
        set(product_given_${key} TRUE)
    endforeach()
endif()

# --- build trees configured before product.json -----------------------------------
# Their caches hold each setting, the defaults of that configuration included,
# under a description of its own. A value that is such a default is no choice
# of the maker's: it goes, so that product.json is followed (the derived ones
# would otherwise stay frozen). A value the maker gave stays, as an override.
function(product_forget_old_default setting old_help)
    get_property(help CACHE ${setting} PROPERTY HELPSTRING)
    if(help STREQUAL old_help AND "$CACHE{${setting}}" IN_LIST ARGN)
        message(NOTICE "${setting}='$CACHE{${setting}}', a default of this build tree's first configuration, "
                       "is dropped: product.json is followed")
        set_property(CACHE ${setting} PROPERTY VALUE "")
    endif()
endfunction()
set(product_old_name "$CACHE{LAUNCHER_PRODUCT}")
set(product_old_company "$CACHE{LAUNCHER_COMPANY}")
string(REPLACE " " "" product_old_id "${product_old_company}.${product_old_name}")
product_forget_old_default(APP_HOST "Host name of the web application's address" zorvant.example.com)
product_forget_old_default(LAUNCHER_PRODUCT "ProductName in the version resource" Zorvant)
product_forget_old_default(LAUNCHER_COMPANY "CompanyName in the version resource" Zorvant)
product_forget_old_default(LAUNCHER_COPYRIGHT "LegalCopyright in the version resource" "Copyright (C) 2026 Zorvant")
product_forget_old_default(LAUNCHER_PACKAGE_ID "winget PackageIdentifier, Publisher.Package"
                           Zorvant.Zorvant "${product_old_id}")
product_forget_old_default(LAUNCHER_LICENSE "The launcher's licence: an SPDX expression, or Proprietary" Proprietary)
product_forget_old_default(LAUNCHER_DESCRIPTION "One sentence about the product (winget ShortDescription)"
                           "Zorvant opens the Zorvant web application in its own window."
                           "${product_old_name} opens the ${product_old_name} web application in its own window.")

# --- the effective values --------------------------------------------------------

# The value of KEY for this build tree: its setting when not empty, else the
# file's value, else DEFAULT (empty: the key is needed). Sets the setting's
# name as a normal variable, and product_origin_<key>: what the value's
# messages name.
macro(product_value key default)
    set(product_var ${product_setting_${key}})
    # A cache from before product.json keeps its own description otherwise.
    set_property(CACHE ${product_var} PROPERTY HELPSTRING "${product_help_${key}}")
    if(NOT "$CACHE{${product_var}}" STREQUAL "")
        set(${product_var} "$CACHE{${product_var}}")
        set(product_origin_${key} "${product_var}")
        message(NOTICE "${product_var}=${${product_var}} overrides product.json's \"${key}\" for this build tree "
                       "(-D${product_var}= returns to the file)")
    elseif(product_given_${key})
        set(${product_var} "${product_file_${key}}")
        set(product_origin_${key} "product.json's \"${key}\"")
    elseif(NOT "${default}" STREQUAL "")
        set(${product_var} "${default}")
        set(product_origin_${key} "\"${key}\" (product.json gives none: the default)")
    else()
        product_file_error("\"${key}\" is needed (and no ${product_var} overrides it).")
    endif()
endmacro()

product_value(name "")
product_value(company "")
product_value(host "")
product_value(path "/Pelsa_official_website/pages/app.html?from=app")
product_value(version "1.0.0")
# The project's year, before the company: a maker's own year goes in "copyright".
product_value(copyright "Copyright (C) 2026 ${LAUNCHER_COMPANY}")
product_value(icon "scripts/windows-launcher/icon/launcher.ico")
string(REPLACE " " "" product_default_id "${LAUNCHER_COMPANY}.${LAUNCHER_PRODUCT}")
product_value(packageId "${product_default_id}")
product_value(description "${LAUNCHER_PRODUCT} opens the ${LAUNCHER_PRODUCT} web application in its own window.")
product_value(license "Proprietary")
get_filename_component(LAUNCHER_ICON "${LAUNCHER_ICON}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")

# --- the checks ------------------------------------------------------------------
# Each value ends up inside the exe, in a shortcut file, in setup.exe's script
# or on a command line, so each is checked before anything is built. Each
# message names the value by its origin (product.json's key, or the setting).

function(check_app_host origin host)
    string(LENGTH "${host}" length)
    if(length EQUAL 0 OR length GREATER 253)
        message(FATAL_ERROR "${origin} '${host}' is not a host name: it must have 1 to 253 characters.")
    endif()
    if(NOT host MATCHES "^[A-Za-z0-9.-]+$")
        message(FATAL_ERROR
            "${origin} '${host}' is not a host name: only letters, digits, hyphens and dots may appear.")
    endif()
    string(REPLACE "." ";" labels "${host}.")
    list(POP_BACK labels) # the empty text after the final dot added above
    foreach(label IN LISTS labels)
        string(LENGTH "${label}" label_length)
        if(label_length EQUAL 0 OR label_length GREATER 63
           OR NOT label MATCHES "^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?$")
            message(FATAL_ERROR
                "${origin} '${host}' is not a host name: use letters, digits, hyphens (not at either end of a "
                "label) and dots between labels of 1 to 63 characters.")
        endif()
    endforeach()
endfunction()

# The path and query of the address: what RFC 3986 allows in a path and a
# query (unreserved A-Z a-z 0-9 - . _ ~, sub-delims ! $ & ' ( ) * + , ; =, and
# : @ / ?), "%" only as a percent-encoded byte %HH, and no fragment. Each of
# these is carried into every place the address goes: the C++ header, the
# shortcut files, setup.exe's script, release-settings.json, the manifests.
function(check_app_path origin path)
    if(NOT path MATCHES "^/")
        message(FATAL_ERROR "${origin} '${path}' must start with '/'.")
    endif()
    string(REGEX MATCH "[^!-~]" control "${path}")
    if(NOT control STREQUAL "")
        message(FATAL_ERROR "${origin} '${path}' holds a character that is not printable ASCII (a blank, a "
                            "control character or a letter outside ASCII): percent-encode it as UTF-8 bytes, %HH.")
    endif()
    if(path MATCHES "#")
        message(FATAL_ERROR "${origin} '${path}' holds '#': the address may hold no fragment.")
    endif()
    string(REGEX MATCH "[^-A-Za-z0-9._~!$&'()*+,;=:@/?%]" other "${path}")
    if(NOT other STREQUAL "")
        message(FATAL_ERROR "${origin} '${path}' holds '${other}', which an address's path and query may not "
                            "hold as it is (RFC 3986): percent-encode it, %HH.")
    endif()
    string(REGEX REPLACE "%[0-9A-Fa-f][0-9A-Fa-f]" "" bare "${path}")
    if(bare MATCHES "%")
        message(FATAL_ERROR "${origin} '${path}' holds a '%' that does not start a percent-encoded byte "
                            "(% and two hexadecimal digits): write it %25.")
    endif()
endfunction()

function(check_version origin version)
    set(number "(0|[1-9][0-9]?[0-9]?[0-9]?[0-9]?)")
    if(version MATCHES "^${number}\\.${number}\\.${number}$")
        string(REPLACE "." ";" numbers "${version}")
        set(too_big FALSE)
        foreach(part IN LISTS numbers)
            if(part GREATER 65535)
                set(too_big TRUE)
            endif()
        endforeach()
        if(NOT too_big)
            return()
        endif()
    endif()
    message(FATAL_ERROR "${origin} '${version}' is not a version: it must be three numbers from 0 to 65535, "
                        "major.minor.patch, such as 1.0.0.")
endfunction()

# Version-resource texts: printable ASCII without quotes or backslashes, so
# they stand in the resource script as written.
function(check_resource_text origin value)
    if(NOT value MATCHES "^[ -~]+$" OR value MATCHES "[\"\\]")
        message(FATAL_ERROR "${origin} '${value}' must be printable ASCII without '\"' or '\\'.")
    endif()
endfunction()

# The product names files and a folder: nothing Windows refuses in a file name.
function(check_file_name_text origin value)
    string(TOUPPER "${value}" upper)
    if(value MATCHES "[<>:/|?*]" OR value MATCHES "(^ |[ .]$)"
       OR upper MATCHES "^(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])$")
        message(FATAL_ERROR "${origin} '${value}' names files and folders: it must be a valid Windows file name "
                            "(none of < > : / | ? *, no leading blank, no trailing blank or dot, no device name).")
    endif()
endfunction()

# winget's PackageIdentifier: two to eight dot-separated parts of 1 to 32
# characters, none a blank or one of \ / : * ? " < > |.
function(check_package_id origin id)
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
        message(FATAL_ERROR "${origin} '${id}' is not a winget package identifier: it must be two to eight "
                            "dot-separated parts of 1 to 32 characters without blanks or \\ / : * ? \" < > |.")
    endif()
endfunction()

check_app_host("${product_origin_host}" "${APP_HOST}")
check_app_path("${product_origin_path}" "${APP_PATH}")
set(LAUNCHER_APP_URL "https://${APP_HOST}${APP_PATH}")
string(LENGTH "${LAUNCHER_APP_URL}" product_url_length)
if(product_url_length GREATER 2048)
    message(FATAL_ERROR "The address https://host/path has ${product_url_length} characters; "
                        "2048 at most (winget's limit).")
endif()
check_version("${product_origin_version}" "${LAUNCHER_VERSION}")
foreach(key name company copyright license description)
    check_resource_text("${product_origin_${key}}" "${${product_setting_${key}}}")
endforeach()
check_file_name_text("${product_origin_name}" "${LAUNCHER_PRODUCT}")
check_package_id("${product_origin_packageId}" "${LAUNCHER_PACKAGE_ID}")
if(NOT EXISTS "${LAUNCHER_ICON}" OR IS_DIRECTORY "${LAUNCHER_ICON}")
    message(FATAL_ERROR "${product_origin_icon} names no file: ${LAUNCHER_ICON}")
endif()

message(NOTICE "Product: ${LAUNCHER_PRODUCT} ${LAUNCHER_VERSION} by ${LAUNCHER_COMPANY}, "
               "package id ${LAUNCHER_PACKAGE_ID}\nAddress: ${LAUNCHER_APP_URL}")
