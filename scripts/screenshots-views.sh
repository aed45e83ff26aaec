#!/usr/bin/env bash
# Renders every state of the library views (list and grid, each empty state, the catalog
# error, a row in each phase, each hub banner state, each account state, the detail and
# settings sheets) in the light and the dark appearance, to build/screenshots/views/<appearance>/.
# The pictures come from the view tests, which drive the real models with fixture data on
# loopback: each test leaves a picture of each state it reaches.
set -euo pipefail
cd "$(dirname "$0")/.."
tests=(AppRowTest LibraryHeaderTest LibraryContentTest AppDetailViewTest SettingsViewTest HubUpdateBannerTest
       AccountCardTest LibraryEndToEndTest LibraryWindowViewsTest)
cmake --build build --parallel "$(nproc)" --target "${tests[@]}" >/dev/null
for appearance in light dark; do
    folder="$PWD/build/screenshots/views/$appearance"
    rm -rf "$folder" && mkdir -p "$folder"
    for test in "${tests[@]}"; do
        VIEW_SHOTS="$folder" VIEW_SHOTS_APPEARANCE="$appearance" QT_QPA_PLATFORM=offscreen \
            dbus-run-session -- "build/tests/KelvoApps/Interface/$test" >/dev/null 2>&1 || true
    done
    echo "$(ls "$folder" | wc -l) pictures in $folder"
done
