#include "app/core/KeyText.h"

#include <QKeySequence>

namespace inkfold {

namespace {

// Qt names the Super (Windows) key "Meta", a word Linux desktops do not use: it reads Super in
// every language, first, where Qt puts Meta.
QString nativeText(QKeyCombination keys)
{
    const Qt::KeyboardModifiers modifiers = keys.keyboardModifiers();
    if (!modifiers.testFlag(Qt::MetaModifier))
        return QKeySequence(keys).toString(QKeySequence::NativeText);
    return QStringLiteral("Super+")
           + QKeySequence(QKeyCombination(modifiers & ~Qt::MetaModifier, keys.key())).toString(QKeySequence::NativeText);
}

// The main Return key is labelled Enter on the keyboards this reads for.
Qt::Key shownKey(Qt::Key key) { return key == Qt::Key_Return ? Qt::Key_Enter : key; }

QString macKeyName(Qt::Key key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        return QStringLiteral("↩");
    return QKeySequence(key).toString(QKeySequence::PortableText);
}

} // namespace

QString modifierText(Qt::KeyboardModifiers modifiers, bool macOS)
{
    if (macOS) {
        QString text;
        if (modifiers.testFlag(Qt::MetaModifier))
            text += QStringLiteral("⌃");
        if (modifiers.testFlag(Qt::AltModifier))
            text += QStringLiteral("⌥");
        if (modifiers.testFlag(Qt::ShiftModifier))
            text += QStringLiteral("⇧");
        if (modifiers.testFlag(Qt::ControlModifier))
            text += QStringLiteral("⌘");
        return text;
    }
    modifiers &= Qt::MetaModifier | Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;
    if (!modifiers)
        return {};
    // Qt writes the modifiers and then the key, whose letter no translation changes: the
    // modifiers are what stands before it, in Qt's order and words.
    return nativeText(QKeyCombination(modifiers, Qt::Key_A)).chopped(1);
}

QString keyText(QKeyCombination keys, bool macOS)
{
    if (macOS)
        return modifierText(keys.keyboardModifiers(), true) + macKeyName(keys.key());
    return nativeText(QKeyCombination(keys.keyboardModifiers(), shownKey(keys.key())));
}

QString commandKeyText(bool macOS)
{
    if (macOS)
        return QStringLiteral("⌘");
    return modifierText(Qt::ControlModifier, false).chopped(1);
}

QString hotkeyText(const Json &map, bool macOS)
{
    if (macOS)
        return hotkeyLabel(map, true);
    Qt::KeyboardModifiers modifiers;
    if (hotkeyFlag(map, "control"))
        modifiers |= Qt::ControlModifier;
    if (hotkeyFlag(map, "option"))
        modifiers |= Qt::AltModifier;
    if (hotkeyFlag(map, "shift"))
        modifiers |= Qt::ShiftModifier;
    if (hotkeyFlag(map, "command"))
        modifiers |= Qt::MetaModifier;
    if (const auto *entry = hotkeyEntryOf(map, false))
        return keyText(QKeyCombination(modifiers, entry->first), false);
    return modifierText(modifiers, false) + QStringLiteral("#") + QString::number(hotkeyCodeOf(map, false));
}

} // namespace inkfold
