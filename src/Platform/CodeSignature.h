#pragma once
// Code signatures of app bundles.
//
// A signed bundle holds two files in "Contents/_CodeSignature":
// - "CodeResources", the manifest: every item of the bundle except that folder, sorted by
//   path, each with its type; a file with its SHA-256 and whether it is executable, a link
//   with its target text;
// - "CodeSignature", a detached CMS signature (DER, SHA-256) over the manifest's bytes that
//   embeds the signer's certificate and its intermediates.
//
// A bundle is sealed when the signature verifies with the certificate it embeds and the
// bundle's tree is exactly the manifest. The walk never follows links. Items with the
// setuid, setgid or sticky bit, world-writable items and special files (fifos, devices,
// sockets) are refused. Hard links count as plain files.

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

namespace Platform::CodeSignature {

/// Why a bundle could not be signed or failed a check; what() is a short English reason.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// PEM files of a signing identity. `chain` holds the intermediates to embed (may be empty).
struct SigningFiles {
    QString certificate;
    QString key;
    QString chain;
};

/// Writes the manifest and the signature into `bundle`, replacing old ones.
/// Throws Failure (unreadable tree, refused item, bad key or certificate).
void sign(const QString& bundle, const SigningFiles& files);

/// The deep, strict seal check: any signer passes, a self-signed one too. Throws Failure.
void verifySeal(const QString& bundle);

/// The seal check plus the requirement: the signer's chain leads to a configured anchor
/// certificate, the signer's certificate allows code signing and digital signatures and
/// names exactly one organizational unit, `teamID`. Throws Failure.
void checkRequirement(const QString& bundle, const QString& teamID);

/// The signature part of checkRequirement, over a manifest and signature already read (the
/// bundle's tree is not looked at): the signature verifies over `manifest` with the one
/// SHA-256 signer it embeds, whose chain, usages and team are as checkRequirement says.
/// Throws Failure.
void checkSignature(const QByteArray& manifest, const QByteArray& signature, const QString& teamID);

/// The anchors, PEM text: the build's anchor certificates unless set for testing.
QByteArray trustAnchorsPem();

/// Tests only: trust exactly the certificates in `pem` (an empty optional restores the
/// build's anchors).
void setTrustAnchorsForTesting(std::optional<QByteArray> pem);

} // namespace Platform::CodeSignature
