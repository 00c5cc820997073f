/*
 * withMnemonics walks the labels in order with one shared set of taken letters, kept upper-case so
 * case never separates two keys. For each label, pickInLabel first tries to mark a letter inside
 * the text. When it finds none, or the label holds non-Latin letters, pickFree chooses a key to
 * append in brackets. Earlier labels therefore win any contested letter, and the output keeps the
 * input's order and count.
 */
#include "native/MenuMnemonics.h"

#include <QSet>

namespace inkfold::host {

namespace {

// Only A to Z count, so an accented Latin letter such as é is passed over by every search below.
bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Letters of other scripts: such a label is written with a bracketed access key.
bool hasForeignLetters(const QString &label)
{
    for (QChar c : label) {
        // One such letter anywhere is enough: a mixed label like "Open 파일" takes the bracketed
        // form.
        if (c.isLetter() && c.script() != QChar::Script_Latin)
            return true;
    }
    return false;
}

QString escaped(QString text) { return text.replace(QLatin1Char('&'), QLatin1String("&&")); }

// The index in `label` of the letter to mark, or -1.
int pickInLabel(const QString &label, QChar preferred, const QSet<QChar> &taken)
{
    // Comparisons go through toUpper to match the upper-case letters kept in taken.
    auto freeAt = [&](int i) { return isAsciiLetter(label[i]) && !taken.contains(label[i].toUpper()); };
    // The preferred letter is marked even when no occurrence starts a word. For example, preferred
    // 'x' in "Export" marks index 1, since 'x' follows 'E'.
    if (isAsciiLetter(preferred) && !taken.contains(preferred.toUpper())) {
        // The preferred letter where it starts a word, else anywhere.
        int anywhere = -1;
        for (int i = 0; i < label.size(); ++i) {
            if (label[i].toUpper() != preferred.toUpper())
                continue;
            if (i == 0 || !label[i - 1].isLetterOrNumber())
                return i;
            if (anywhere < 0)
                anywhere = i;
        }
        if (anywhere >= 0)
            return anywhere;
    }
    // In this pass the first free letter that starts a word wins. In "Save As" with S taken, 'A'
    // at index 5 beats 'a' at index 1.
    for (int i = 0; i < label.size(); ++i) {
        if (freeAt(i) && (i == 0 || !label[i - 1].isLetterOrNumber()))
            return i;
    }
    for (int i = 0; i < label.size(); ++i) {
        if (freeAt(i))
            return i;
    }
    // -1 means every ASCII letter of the label is taken, which sends the label to the bracketed
    // form.
    return -1;
}

// The result is upper-case. It is a null QChar once all 26 letters are taken.
QChar pickFree(QChar preferred, const QSet<QChar> &taken)
{
    if (isAsciiLetter(preferred) && !taken.contains(preferred.toUpper()))
        return preferred.toUpper();
    for (char16_t c = u'A'; c <= u'Z'; ++c) {
        if (!taken.contains(QChar(c)))
            return QChar(c);
    }
    return {};
}

} // namespace

QStringList withMnemonics(const std::vector<MnemonicLabel> &labels)
{
    QStringList out;
    QSet<QChar> taken;
    for (const MnemonicLabel &item : labels) {
        const QString &label = item.label;
        // For foreign labels, -1 skips the in-label search, so even a Latin letter inside them is
        // never marked.
        const int at = hasForeignLetters(label) ? -1 : pickInLabel(label, item.preferred, taken);
        if (at >= 0) {
            taken.insert(label[at].toUpper());
            // Escaping both halves leaves the inserted & as the only single one: "R&D" marked at
            // 'R' becomes "&R&&D".
            out << escaped(label.left(at)) + QLatin1Char('&') + escaped(label.mid(at));
            continue;
        }
        const QChar key = pickFree(item.preferred, taken);
        if (key.isNull()) {
            out << escaped(label); // more than 26 items: the rest go without
            continue;
        }
        taken.insert(key);
        // Before a closing ellipsis, which belongs to the label's end.
        QString body = label;
        QString tail;
        // The Unicode ellipsis is tried before three dots, and only one is moved, so "설정..." with
        // preferred S becomes "설정(&S)...".
        for (const QString &ellipsis : {QStringLiteral("…"), QStringLiteral("...")}) {
            if (body.endsWith(ellipsis)) {
                body.chop(ellipsis.size());
                tail = ellipsis;
                break;
            }
        }
        out << escaped(body) + QStringLiteral("(&") + key + QLatin1Char(')') + escaped(tail);
    }
    return out;
}

} // namespace inkfold::host
