#pragma once
// A status line that a screen reader reads out when it changes, without the user going there.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace KelvoApps {

/// `LiveStatus { target: label; text: label.text }`: each time `text` changes after its first
/// value, assistive technology is told that `target` shows something new. Qt 6.4's AT-SPI
/// bridge carries neither live regions nor announcements; screen readers present a
/// notification (role Notification) when it is shown, so the target, marked with that role,
/// is reported shown anew.
class LiveStatus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    using QObject::QObject;

    QQuickItem* target() const { return target_; }
    void setTarget(QQuickItem* target);
    QString text() const { return text_; }
    void setText(const QString& text);

Q_SIGNALS:
    void targetChanged();
    void textChanged();
    /// Assistive technology was told that the target shows something new.
    void announced();

private:
    QPointer<QQuickItem> target_;
    QString text_;
    bool hasText_ = false;
};

} // namespace KelvoApps
