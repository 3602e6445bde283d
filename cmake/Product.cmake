# The product's identity: product.json at the project's root is the one place
# for it, and scripts/product/product.py the one declaration of its keys, their
# rules and defaults, and of every fact derived from them. CMakeLists.txt
# includes this before project(), which takes the version.
#
# Each key has a cache setting of its own. When it is not empty it overrides
# the file for that build tree (cmake -DLAUNCHER_PRODUCT=Acme, or
# make LAUNCHER_PRODUCT=Acme), and the configure says so; set empty
# (-DLAUNCHER_PRODUCT=) it returns the key to the file. product.py checks the
# effective values and writes the views of them into ${CMAKE_BINARY_DIR}/generated
# (product.cmake, product.hpp, product_version.rc, product.nsh,
# product-facts.json); product.cmake, included here, sets the effective values
# as normal variables of the settings' names (shadowing the cache entries),
# and the derived names (LAUNCHER_APP_URL, LAUNCHER_SETUP_NAME, ...). Each
# value stands there in a bracket argument: nothing in it is expanded or split.
# Nothing derived is cached: each configure derives it afresh, and a change to
# the file (or a new commit, whose time gives the copyright's year) runs the
# configure again.

set(product_script "${CMAKE_SOURCE_DIR}/scripts/product/product.py")
set(product_generated "${CMAKE_BINARY_DIR}/generated")
set(product_file "${CMAKE_SOURCE_DIR}/product.json")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${product_file}" "${product_script}")
# Debian's Python, which every machine that builds has.
set(product_python /usr/bin/python3)

# The settings and their descriptions, from the table.
execute_process(COMMAND ${product_python} ${product_script} settings-cmake ${product_generated}/product-settings.cmake
    RESULT_VARIABLE product_status ERROR_VARIABLE product_problem)
if(NOT product_status EQUAL 0)
    message(FATAL_ERROR "scripts/product/product.py failed: ${product_problem}")
endif()
include(${product_generated}/product-settings.cmake)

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
function(product_forget_old_defaults)
    set(name "$CACHE{LAUNCHER_PRODUCT}")
    set(company "$CACHE{LAUNCHER_COMPANY}")
    string(REPLACE " " "" id "${company}.${name}")
    product_forget_old_default(APP_HOST "Host name of the web application's address" zorvant.example.com)
    product_forget_old_default(LAUNCHER_PRODUCT "ProductName in the version resource" Zorvant)
    product_forget_old_default(LAUNCHER_COMPANY "CompanyName in the version resource" Zorvant)
    product_forget_old_default(LAUNCHER_COPYRIGHT "LegalCopyright in the version resource" "Copyright (C) 2026 Zorvant")
    product_forget_old_default(LAUNCHER_PACKAGE_ID "winget PackageIdentifier, Publisher.Package"
                               Zorvant.Zorvant "${id}")
    product_forget_old_default(LAUNCHER_LICENSE "The launcher's licence: an SPDX expression, or Proprietary"
                               Proprietary)
    product_forget_old_default(LAUNCHER_DESCRIPTION "One sentence about the product (winget ShortDescription)"
                               "Zorvant opens the Zorvant web application in its own window."
                               "${name} opens the ${name} web application in its own window.")
endfunction()
product_forget_old_defaults()
foreach(setting IN LISTS product_settings)
    set(${setting} "" CACHE STRING "${product_help_${setting}}")
    # A cache from before product.json keeps its own description otherwise.
    set_property(CACHE ${setting} PROPERTY HELPSTRING "${product_help_${setting}}")
endforeach()

# --- the effective values: product.py --------------------------------------------------

# Each setting reaches the script in a variable of its environment,
# PRODUCT_SETTING_<setting>, empty when not given: no list, shell or command
# line between, so a value's ; [ ] $ { } \ " arrive as written.
foreach(setting IN LISTS product_settings)
    set(ENV{PRODUCT_SETTING_${setting}} "$CACHE{${setting}}")
endforeach()
execute_process(COMMAND ${product_python} ${product_script} configure ${CMAKE_SOURCE_DIR} ${product_generated}
    RESULT_VARIABLE product_status OUTPUT_VARIABLE product_said ERROR_VARIABLE product_problem)
if(NOT product_status EQUAL 0)
    string(STRIP "${product_problem}" product_problem)
    message(FATAL_ERROR "${product_problem}")
endif()
string(STRIP "${product_said}" product_said)
message(NOTICE "${product_said}")
include(${product_generated}/product.cmake)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${product_configure_depends})
