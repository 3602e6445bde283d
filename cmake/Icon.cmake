# The product's icon. LAUNCHER_ICON names a square PNG of at least 256 x 256
# pixels or an .ico (the rule: scripts/windows-launcher/icon/make_icon.py);
# the build makes from it the .ico that the exe, setup.exe and its
# uninstaller carry, and the wizard's picture is drawn from that.

# LAUNCHER_ICON is absolute here (cmake/Product.cmake): product.json's
# "icon", or the drawn icon when it names none.

# Debian's Python, the one Debian's python3-pil (Pillow) is installed for
# (cmake/Product.cmake).
set(ICON_PYTHON ${Python3_EXECUTABLE})
set(icon_maker ${CMAKE_SOURCE_DIR}/scripts/windows-launcher/icon/make_icon.py)

# A file the rule refuses stops the configuration, before anything is built;
# named as the product settings name it, from the project's root.
file(RELATIVE_PATH icon_name ${CMAKE_SOURCE_DIR} ${LAUNCHER_ICON})
if(icon_name MATCHES "^\\.\\./")
    set(icon_name ${LAUNCHER_ICON})
endif()
execute_process(COMMAND ${ICON_PYTHON} ${icon_maker} ${icon_name}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} RESULT_VARIABLE icon_status ERROR_VARIABLE icon_problem)
if(NOT icon_status EQUAL 0)
    string(STRIP "${icon_problem}" icon_problem)
    message(FATAL_ERROR "${icon_problem}")
endif()
# A change to the file configures again, and so is checked again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LAUNCHER_ICON})

set(launcher_icon ${CMAKE_BINARY_DIR}/icon/launcher.ico)
add_custom_command(OUTPUT ${launcher_icon}
    COMMAND ${ICON_PYTHON} ${icon_maker} ${icon_name} ${launcher_icon}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    DEPENDS ${LAUNCHER_ICON} ${icon_maker} ${CMAKE_SOURCE_DIR}/scripts/windows-launcher/icon/draw_icon.py
    COMMENT "Making the icon from ${icon_name}"
    VERBATIM)
