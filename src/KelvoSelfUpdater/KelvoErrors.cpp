/*
 * Gives each managed-install error and each self-updater error one fixed English message. Both
 * functions return pointers to string literals, which have static storage, so a caller may keep
 * the pointer.
 */
#include "KelvoSelfUpdater/KelvoManagedInstallError.h"
#include "KelvoSelfUpdater/KelvoSelfUpdaterError.h"

const char* describe(KelvoManagedInstallError error) {
    // Each enumerator of KelvoManagedInstallError has its own case, so every declared value gets a
    // message.
    switch (error) {
    case KelvoManagedInstallError::invalidRelease:
        return "The release URL or checksum is not valid.";
    case KelvoManagedInstallError::unsafeArchive:
        return "The download does not contain a safe app archive.";
    case KelvoManagedInstallError::appRunning:
        return "Close the app before updating. Your work will not be interrupted.";
    case KelvoManagedInstallError::appStore:
        return "This copy is managed by the Mac App Store. Update it there.";
    case KelvoManagedInstallError::destinationChanged:
        return "The installed app changed. Refresh and try again.";
    // backupExists asks the user to deal with the existing backup before retrying, since the
    // message alone must explain what to do.
    case KelvoManagedInstallError::backupExists:
        return "A recovery backup already exists beside the app. Restore or move it before retrying.";
    case KelvoManagedInstallError::busy:
        return "Another installation is already in progress.";
    case KelvoManagedInstallError::unsupportedSystem:
        return "This release requires a newer version of Linux.";
    }
    // This is reached only by a value outside the declared enumerators, for example an integer
    // cast to the enum. Callers still get a non-null, empty string.
    return "";
}

const char* describe(KelvoSelfUpdaterError error) {
    // Each self-updater failure, from download through signature and location checks, maps to one
    // message here.
    switch (error) {
    case KelvoSelfUpdaterError::download:
        return "The update could not be downloaded.";
    case KelvoSelfUpdaterError::checksum:
        return "The downloaded update did not match its published checksum.";
    case KelvoSelfUpdaterError::unpack:
        return "The downloaded update could not be opened.";
    case KelvoSelfUpdaterError::notFound:
        return "The downloaded package did not contain the app.";
    case KelvoSelfUpdaterError::badSignature:
        return "The update was not signed by Kelvo Labs.";
    case KelvoSelfUpdaterError::wrongApp:
        return "The downloaded update is for a different app or version.";
    case KelvoSelfUpdaterError::readOnlyLocation:
        return "Move the app to Applications before updating.";
    }
    // As above, an out-of-range value yields an empty string rather than null.
    return "";
}
