#pragma once
// A test certificate authority and one TLS server certificate it issued, as PEM files.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

struct TestCertificates {
    /// Makes a new CA (EC P-256) and a server certificate whose subject alternative names
    /// are `dnsNames`, and writes them to a new temporary folder that lives as long as the
    /// returned value. Throws std::runtime_error when OpenSSL fails.
    static TestCertificates make(const QStringList& dnsNames);

    QString caCertificateFile;
    QString serverCertificateFile;
    QString serverKeyFile;

private:
    std::shared_ptr<QTemporaryDir> folder_;
};
