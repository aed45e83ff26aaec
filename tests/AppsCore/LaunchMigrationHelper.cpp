// A stand-in for the hub's start, placed as a bundle's executable: it runs the launch
// migration exactly as the hub does and, when launching goes on, records in the file
// $KELVO_RECORD where it runs from (its bundle, then its helper tools' folder) and its
// arguments, one a line.
#include "AppsCore/LaunchMigration.h"
#include "Platform/HelperTools.h"
#include "Platform/MainBundle.h"

#include <QFile>
#include <QStringList>

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QFile::decodeName(argv[i]));
    if (LaunchMigration::run(arguments))
        return 0;
    const QString record = qEnvironmentVariable("KELVO_RECORD");
    QFile file(record + ".part");
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    const QStringList lines =
        QStringList{Platform::MainBundle::path().value_or("<none>"), Platform::HelperTools::directory()} +
        arguments;
    file.write((lines.join(u'\n') + u'\n').toUtf8());
    file.close();
    return file.rename(record) ? 0 : 1;
}
