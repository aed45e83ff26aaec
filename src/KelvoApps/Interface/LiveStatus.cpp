/*
 * Tells assistive technology that a target shows new text by reporting the target shown again each
 * time the text changes.
 */
#include "LiveStatus.h"

#include <QAccessible>

namespace KelvoApps {

void LiveStatus::setTarget(QQuickItem* target) {
    if (target_ == target)
        return;
    target_ = target;
    Q_EMIT targetChanged();
}

void LiveStatus::setText(const QString& text) {
    if (hasText_ && text_ == text)
        return;
    // The first value only primes the status and is never announced.
    const bool first = !hasText_;
    text_ = text;
    hasText_ = true;
    Q_EMIT textChanged();
    if (first || !target_ || !target_->isVisible())
        return;
    QAccessibleEvent shown(target_.data(), QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
    Q_EMIT announced();
}

} // namespace KelvoApps
