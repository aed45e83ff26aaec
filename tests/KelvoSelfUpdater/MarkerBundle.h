#pragma once
#include "support/SignedBundles.h"

#include <QString>

namespace TestSupport {

/// A hub bundle whose executable records, when started, which copy ran and its arguments
/// in the file `marker`.
inline BundleSpec markerBundle(const QString& bundleID, const QString& marker, const QString& copy,
                               const QString& version) {
    BundleSpec spec;
    spec.bundleID = bundleID;
    spec.version = version;
    spec.executableName = QStringLiteral("Hub");
    spec.executableContent =
        QStringLiteral("#!/bin/sh\nprintf '%s\\n' %1 \"$@\" > '%2.part' && mv '%2.part' '%2'\n")
            .arg(copy, marker)
            .toUtf8();
    return spec;
}

} // namespace TestSupport
