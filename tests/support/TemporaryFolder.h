#pragma once
#include <QDir>
#include <QString>
#include <QTemporaryDir>

/// A fresh folder for one test, removed with its contents afterwards.
class TemporaryFolder {
public:
    TemporaryFolder() : dir_(QDir::tempPath() + QStringLiteral("/kelvo-test-XXXXXX")) {}
    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }
    bool isValid() const { return dir_.isValid(); }

private:
    QTemporaryDir dir_;
};
