#pragma once
#include "Platform/Errors.h"

/// Preparation and installation failures, each with one fixed message.
enum class KelvoManagedInstallError {
    invalidRelease,
    unsafeArchive,
    appRunning,
    appStore,
    destinationChanged,
    backupExists,
    busy,
    unsupportedSystem,
};

const char* describe(KelvoManagedInstallError error);
