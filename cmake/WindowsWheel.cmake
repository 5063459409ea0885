# The wheel of the Windows module, beside the module in the build: the
# project's own build backend writes it around the cross-built module, with
# the stubs, the report and the exporter, tagged from the module's file name.
file(STRINGS ${PROJECT_SOURCE_DIR}/pyproject.toml version_line REGEX "^version = \"")
string(REGEX REPLACE "^version = \"([^\"]+)\".*" "\\1" hostlens_version "${version_line}")
set(HOSTLENS_WINDOWS_WHEEL
    ${PROJECT_BINARY_DIR}/wheel/hostlens-${hostlens_version}-cp313-cp313-win_amd64.whl)

file(GLOB_RECURSE wheel_inputs CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/python/*.py ${PROJECT_SOURCE_DIR}/python/*.pyi
     ${PROJECT_SOURCE_DIR}/tools/wheel/*.py)
add_custom_command(
  OUTPUT ${HOSTLENS_WINDOWS_WHEEL}
  COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${PROJECT_SOURCE_DIR}/tools/wheel
          PYTHONDONTWRITEBYTECODE=1
          ${HOSTLENS_HOST_PYTHON} -m hostlens_build.prebuilt ${PROJECT_SOURCE_DIR}
          $<TARGET_FILE:hostlens> ${PROJECT_BINARY_DIR}/wheel
  DEPENDS hostlens ${wheel_inputs} ${PROJECT_SOURCE_DIR}/pyproject.toml
          ${PROJECT_SOURCE_DIR}/README.md
  COMMENT "Writing the Windows wheel")
add_custom_target(hostlens_windows_wheel ALL DEPENDS ${HOSTLENS_WINDOWS_WHEEL})
