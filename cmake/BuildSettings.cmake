# The maker's hosts, team identifier and signing anchor. Compiled into KelvoBuildConfig.h.
set(KELVO_WEB_HOST "kelvolabs.example" CACHE STRING "The maker's web host (its domain)")
set(KELVO_DOWNLOAD_HOST "download.kelvolabs.example" CACHE STRING "The maker's download host")
set(KELVO_AUDIO_HOST "audio.kelvolabs.example" CACHE STRING "Release host of the Audio collection")
set(KELVO_IMAGE_HOST "image.kelvolabs.example" CACHE STRING "Release host of the Image collection")
set(KELVO_VIDEO_HOST "video.kelvolabs.example" CACHE STRING "Release host of the Video collection")
set(KELVO_PDF_HOST "pdf.kelvolabs.example" CACHE STRING "Release host of the PDF collection")
set(KELVO_MARKDOWN_HOST "markdown.kelvolabs.example" CACHE STRING "Release host of the Markdown collection")
set(KELVO_UTILITIES_HOST "utilities.kelvolabs.example" CACHE STRING "Release host of the Utilities collection")
set(KELVO_FEEDBACK_HOST "feedback.kelvolabs.example" CACHE STRING "The maker's feedback host")
set(KELVO_SIGNIN_HOST "account.kelvolabs.example" CACHE STRING "The maker's sign-in service host")
set(KELVO_APPSTORE_WEB_HOST "apps.apple.com" CACHE STRING "The App Store web host")
set(KELVO_APPSTORE_DEVELOPER_PAGE "https://apps.apple.com/developer/kelvo-labs/id1700000000" CACHE STRING
    "The maker's developer page on the App Store web site")
set(KELVO_TEAM_ID "K7LV3Q9PXA" CACHE STRING "The maker's signing team identifier (10 characters)")
set(KELVO_ANCHOR_CERTIFICATES "${CMAKE_SOURCE_DIR}/src/Config/kelvo-labs-code-signing-root.pem" CACHE FILEPATH
    "PEM file of the certificate(s) that every code signature must chain to")

string(LENGTH "${KELVO_TEAM_ID}" _kelvo_team_id_length)
if(NOT _kelvo_team_id_length EQUAL 10)
    message(FATAL_ERROR "KELVO_TEAM_ID must have 10 characters")
endif()
