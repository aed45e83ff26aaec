#pragma once
// Modal alerts, asked for by the models and shown by the window. The hub shows one real
// dialog at a time; tests answer with a scripted presenter.

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace KelvoApps {

struct Alert {
    QString message;
    QString informativeText;
    /// In the order they are added; the first is the default.
    QStringList buttons;
};

class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    /// Shows `alert` modally and awaits the index of the chosen button (-1 when it was
    /// dismissed without one). The world moves while an alert is open: re-read state after.
    virtual QCoro::Task<int> ask(Alert alert) = 0;
};

/// The alert that reports `description` under `message`, with one "OK" button.
inline Alert errorAlert(const QString& message, const QString& description) {
    return Alert{message, description, {QStringLiteral("OK")}};
}

} // namespace KelvoApps
