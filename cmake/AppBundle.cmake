# The hub is laid out as an app bundle in the build tree:
#   Kelvo Hub.app/Contents/Info.plist
#   Kelvo Hub.app/Contents/MacOS/<executable and helper tools>
#   Kelvo Hub.app/Contents/Resources/KelvoApps_KelvoApps.bundle/Resources/<resources>
set(KELVO_HUB_BUNDLE_NAME "Kelvo Hub.app")
set(KELVO_HUB_BUNDLE_ID "labs.kelvo.apps")
set(KELVO_HUB_BUNDLE_DIR "${CMAKE_BINARY_DIR}/${KELVO_HUB_BUNDLE_NAME}")
set(KELVO_HUB_EXECUTABLE_DIR "${KELVO_HUB_BUNDLE_DIR}/Contents/MacOS")
set(KELVO_RESOURCE_BUNDLE_DIR "${KELVO_HUB_BUNDLE_DIR}/Contents/Resources/KelvoApps_KelvoApps.bundle")

# Puts an executable target inside the hub bundle's Contents/MacOS.
function(kelvo_place_in_hub_bundle target)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${KELVO_HUB_EXECUTABLE_DIR}")
endfunction()

# Writes the hub bundle's Contents/Info.plist from `template` (@KELVO_HUB_BUNDLE_ID@,
# @PROJECT_VERSION@ are filled in).
function(kelvo_write_hub_info_plist template)
    configure_file("${template}" "${KELVO_HUB_BUNDLE_DIR}/Contents/Info.plist" @ONLY)
endfunction()
