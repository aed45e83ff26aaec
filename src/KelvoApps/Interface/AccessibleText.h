#pragma once
// The accessibility interface of every text of the hub (labels, texts, selectable text). Qt
// 6.4's own reports each of them focusable, so a screen reader offers them as stops, and
// reports a label a plain text whatever role its QML declares (a heading, a notification).
// This one reports the declared role, the declared name or else the text, and focusable only
// a text in the tab chain.

namespace KelvoApps::AccessibleText {

/// Makes this interface the one for every text created from now on, in the whole process.
/// Installing it again does nothing.
void install();

} // namespace KelvoApps::AccessibleText
