# The build's own outputs, the sources and the docs. Included by
# cmake/Native.cmake for the checks of the tree, and by cmake/Windows.cmake,
# once every target and path is defined, for those of the Windows build.

if(NOT WIN32)
    add_test(NAME sources-are-formatted COMMAND ${CMAKE_SOURCE_DIR}/tests/build/format_check.sh ${CMAKE_SOURCE_DIR})
    add_test(NAME settings-are-checked COMMAND ${CMAKE_SOURCE_DIR}/tests/build/settings.sh ${CMAKE_SOURCE_DIR})
    find_package(Python3 COMPONENTS Interpreter)
    if(Python3_FOUND)
        # Checked when the drawn icon is the product's; skipped for another.
        add_test(NAME icon-is-drawn-by-its-script
            COMMAND ${CMAKE_COMMAND} -DPYTHON=${Python3_EXECUTABLE} -DSOURCE=${CMAKE_SOURCE_DIR}
                    -DICON=${LAUNCHER_ICON} -DOUTPUT=${CMAKE_BINARY_DIR}/redrawn.ico
                    -P ${CMAKE_SOURCE_DIR}/tests/build/icon.cmake)
        set_tests_properties(icon-is-drawn-by-its-script PROPERTIES
            SKIP_REGULAR_EXPRESSION "not the drawn one: nothing to check")
        # The README and docs/ against the tree: links, make targets, settings.
        add_test(NAME docs-are-consistent
            COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/build/docs_check.py ${CMAKE_SOURCE_DIR})
        add_test(NAME docs-check-finds-faults COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/build/docs_check_test.py)
    endif()
    return()
endif()

# In build trees of their own under icon-tests/: wrong files stop the
# configuration with the rule; a PNG and an .ico make the exe's icon, the
# wizard's picture and (from the PNG) setup.exe's.
foreach(part refusals builds)
    add_test(NAME icon-${part}
        COMMAND ${ICON_PYTHON} ${CMAKE_SOURCE_DIR}/tests/build/icon_test.py ${part} ${CMAKE_SOURCE_DIR}
                ${CMAKE_BINARY_DIR}/icon-tests)
endforeach()
add_test(NAME installer-languages
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/build/installer_languages.py ${CMAKE_SOURCE_DIR} ${MAKENSIS})
# A host configured once stays through every make that names none.
add_test(NAME app-host-kept-by-make COMMAND ${CMAKE_SOURCE_DIR}/tests/build/app_host_kept.sh ${CMAKE_SOURCE_DIR})
add_test(NAME exe-checks COMMAND ${CMAKE_SOURCE_DIR}/tests/build/exe_checks.sh $<TARGET_FILE:windows-launcher>
    ${launcher_icon})
# Names holding what each language reads specially, through the views
# scripts/product/product.py writes and the tools that read them.
add_test(NAME product-views
    COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/build/product_views_test.py ${CMAKE_SOURCE_DIR})
add_test(NAME reproducible-build COMMAND ${CMAKE_SOURCE_DIR}/tests/build/reproducible.sh ${CMAKE_SOURCE_DIR})
# A maker's product.json (another maker, host, address and icon) in a copy
# of the tree: its release, and setup.exe installed under Wine in a prefix
# of the copy's, carry nothing of the placeholder; nor does one built
# after a placeholder build.
add_test(NAME maker-fork COMMAND ${CMAKE_SOURCE_DIR}/tests/build/maker_fork.sh ${CMAKE_SOURCE_DIR})
wine_test_home(maker-fork)
# Forks whose names, between them, hold every kind of character a name
# may: each releases, installs, runs and walks its wizard with its names
# as written (tests/build/maker_fork.sh's table), each in a copy of its own.
foreach(identity unicode cjk punctuation dollar)
    add_test(NAME maker-fork-${identity}
        COMMAND ${CMAKE_SOURCE_DIR}/tests/build/maker_fork.sh ${CMAKE_SOURCE_DIR} ${identity}
                $<TARGET_FILE:wizard-driver>)
    wine_test_home(maker-fork-${identity})
endforeach()
add_test(NAME signing
    COMMAND ${CMAKE_SOURCE_DIR}/tests/build/sign_test.sh $<TARGET_FILE:windows-launcher> ${CMAKE_SOURCE_DIR}
            ${installer_dir}/setup.nsi ${product_facts})
set_tests_properties(signing PROPERTIES
    ENVIRONMENT "PYTHON3=${Python3_EXECUTABLE};WINEPREFIX=${CMAKE_BINARY_DIR}/installer-sign-prefix")
wine_test_home(signing)
# The pictures of make screenshots, with Debian's Python, the one Debian's
# python3-pil (Pillow) serves.
add_test(NAME screenshots-pictures
    COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/build/screenshots_pictures.py ${CMAKE_SOURCE_DIR}
            ${product_facts})
