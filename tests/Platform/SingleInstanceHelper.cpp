// A stand-in for the hub's start: it uses the single-instance channel exactly as the hub does
// and reports on standard output what the running instance receives.
//
// Lines written: "running" once it is the instance, "own <url>" for each URL it was started
// with, "url <url>" for each URL handed over later, "activated" after each hand-off.
#include "Platform/SingleInstance.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Platform::SingleInstance instance(Platform::SingleInstance::defaultFolder());
    const auto urls =
        Platform::SingleInstance::urlArguments(app.arguments().mid(1), QStringLiteral("kelvoapps"));
    switch (instance.start(urls)) {
    case Platform::SingleInstance::Role::handedOff:
        return 0;
    case Platform::SingleInstance::Role::failed:
        return 1;
    case Platform::SingleInstance::Role::running:
        break;
    }
    QTextStream out(stdout);
    QObject::connect(&instance, &Platform::SingleInstance::urlReceived, [&out](const QUrl& url) {
        out << "url " << url.toEncoded() << '\n' << Qt::flush;
    });
    QObject::connect(&instance, &Platform::SingleInstance::activationRequested, [&out] {
        out << "activated\n" << Qt::flush;
    });
    out << "running\n";
    for (const auto& url : urls)
        out << "own " << url.toEncoded() << '\n';
    out << Qt::flush;
    return app.exec();
}
