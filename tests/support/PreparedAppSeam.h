#pragma once
// Tests stand in for preparation: they build prepared apps around bundles of their own.
// The product never defines this type, so only test code can construct a KelvoPreparedApp
// outside preparation.

#include "KelvoSelfUpdater/KelvoPreparedApp.h"

struct KelvoPreparedAppTestSeam {
    static KelvoPreparedApp make(QString directory, QString app, QString bundleID, QString version) {
        return KelvoPreparedApp(std::move(directory), std::move(app), std::move(bundleID),
                                std::move(version));
    }
};
