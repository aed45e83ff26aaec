#pragma once
#include "Platform/Errors.h"

/// Download, verification and self-update failures, each with one fixed message.
enum class KelvoSelfUpdaterError {
    download,
    checksum,
    unpack,
    notFound,
    badSignature,
    wrongApp,
    readOnlyLocation,
};

const char* describe(KelvoSelfUpdaterError error);
