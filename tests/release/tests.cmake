# What the release says about what ships (cmake/Release.cmake). Included by
# cmake/Windows.cmake.

# How the notices choose the parts of a copyright file, on small ones.
add_test(NAME release-notices COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/release/notices_test.py)
# The release files of this build, written with a RELEASE_URL into a
# scratch folder and checked against the release settings.
add_test(NAME release-files
    COMMAND ${CMAKE_SOURCE_DIR}/tests/release/release_test.sh ${CMAKE_SOURCE_DIR} ${release_settings} ${launcher_map}
            ${product_facts})
# Under Wine: the key setup.exe writes is the one the manifests describe.
add_test(NAME release-uninstall-entry
    COMMAND ${CMAKE_SOURCE_DIR}/tests/release/uninstall_entry_test.sh ${CMAKE_SOURCE_DIR} ${release_settings}
            ${product_facts})
set_tests_properties(release-uninstall-entry PROPERTIES ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/release-entry-prefix")
wine_test_home(release-uninstall-entry)
# release.yml's own steps, with stand-ins for GitHub, on awkward file names
# and through a real make release of a fork whose name has a blank.
add_test(NAME release-workflow-steps
    COMMAND ${CMAKE_SOURCE_DIR}/tests/release/workflow_steps_test.sh ${CMAKE_SOURCE_DIR})
