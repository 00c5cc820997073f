/*
 * Implements the host's accessibility, pasteboard and key primitives over platform interfaces held
 * by reference. Finding the focused element picks a process (targetPid, else the frontmost
 * application), reads its focused element and, failing that, turns on two accessibility switches
 * and polls. The field readers then query attributes of the element found. The copy path snapshots
 * the pasteboard, empties it, posts the copy keystroke through postKey and polls the change count
 * before restoring the snapshot. Failures become empty values rather than errors.
 */
#include "native/Ax.h"

#include "app/support/Text.h"
#include "native/platform/EventFlags.h"

#include <QTextBoundaryFinder>

namespace inkfold::host {

namespace {

const QString kFocusedUiElement = QStringLiteral("AXFocusedUIElement");

bool isFieldSpace(QChar c)
{
    // White space and line breaks: the project's predicate, and NEL, which counts as
    // a line break here.
    return isWhitespace(c) || c == QChar(0x0085);
}

// Trims both ends with isFieldSpace so that NEL counts as space too; an all-space string gives an
// empty string, which focusedFieldValue refuses.
QString trimField(const QString &s)
{
    qsizetype start = 0;
    qsizetype end = s.size();
    while (start < end && isFieldSpace(s[start]))
        ++start;
    while (end > start && isFieldSpace(s[end - 1]))
        --end;
    return s.mid(start, end - start);
}

// The offset after the first `count` grapheme clusters, or none when there are no more.
std::optional<qsizetype> offsetAfterGraphemes(const QString &s, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype seen = 0;
    qsizetype position = 0;
    while (seen < count) {
        position = finder.toNextBoundary();
        // Running out of boundaries before reaching count means the string has fewer than count
        // clusters.
        if (position < 0)
            return std::nullopt;
        ++seen;
    }
    // Example: for "abc" and count 2 the boundary is 2, inside the string, so the cut is at 2;
    // with count 3 the boundary is 3, equal to the size, so none and the value is not cut.
    return position < s.size() ? std::optional<qsizetype>(position) : std::nullopt;
}

QString firstGrapheme(const QString &s)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    const qsizetype end = finder.toNextBoundary();
    // When no boundary follows, the string is returned whole.
    return end < 0 ? s : s.left(end);
}

} // namespace

Ax::Ax(HostTime &time, Applications &applications, Accessibility &accessibility, Pasteboard &pasteboard,
       Keyboard &keyboard)
    : _time(time)
    , _applications(applications)
    , _accessibility(accessibility)
    , _pasteboard(pasteboard)
    , _keyboard(keyboard)
{
}

// Borrows the desktop's members by reference; they must outlive this object.
Ax::Ax(const Desktop &desktop)
    : Ax(desktop.time, desktop.applications, desktop.accessibility, desktop.pasteboard, desktop.keyboard)
{
}

AxElement Ax::focusedUiElement(const AxElement &of)
{
    // A null element yields an empty element without asking the platform.
    if (!of)
        return {};
    return axElement(_accessibility.copyAttribute(of, kFocusedUiElement));
}

AxElement Ax::focusedElement()
{
    // targetPid takes precedence over the frontmost application; with neither there is no element.
    std::optional<Pid> pid = targetPid;
    if (!pid) {
        if (ApplicationRef front = _applications.frontmost())
            pid = front->pid();
    }
    if (!pid)
        return {};
    const AxElement application = _accessibility.applicationElement(*pid);
    if (AxElement element = focusedUiElement(application))
        return element;
    // Some applications (Chromium and Electron ones among them) build their tree only
    // once asked to; the switches are never turned back off.
    if (application) {
        _accessibility.setAttribute(application, QStringLiteral("AXManualAccessibility"), true);
        _accessibility.setAttribute(application, QStringLiteral("AXEnhancedUserInterface"), true);
    }
    // The same application element is read again after each pause, giving the switches time to
    // take effect.
    for (int i = 0; i < kFocusRetries; ++i) {
        _time.sleep(kFocusRetryPause);
        if (AxElement element = focusedUiElement(application))
            return element;
    }
    // Last resort, with no check of the process: the system-wide element's focused element.
    return focusedUiElement(_accessibility.systemWideElement());
}

std::optional<Ax::FieldValue> Ax::focusedFieldValue()
{
    return focusedFieldValue(focusedElement());
}

std::optional<Ax::FieldValue> Ax::focusedFieldValue(const AxElement &element)
{
    if (!element)
        return std::nullopt;
    const AxValue roleValue = _accessibility.copyAttribute(element, QStringLiteral("AXRole"));
    const AxValue editableValue = _accessibility.copyAttribute(element, QStringLiteral("AXEditable"));
    const QString role = axString(roleValue) ? *axString(roleValue) : QString();
    // A missing or failed AXEditable read counts as not editable.
    const bool editable = axBool(editableValue) && *axBool(editableValue);
    static const QStringList textRoles = {QStringLiteral("AXTextField"), QStringLiteral("AXTextArea"),
                                          QStringLiteral("AXComboBox"), QStringLiteral("AXSearchField"),
                                          QStringLiteral("AXWebArea")};
    // A text-like role or the editable flag alone is enough to read the value.
    if (!textRoles.contains(role) && !editable)
        return std::nullopt;
    const AxValue value = _accessibility.copyAttribute(element, QStringLiteral("AXValue"));
    const QString *text = axString(value);
    if (!text)
        return std::nullopt;
    const QString trimmed = trimField(*text);
    if (trimmed.isEmpty())
        return std::nullopt;
    // Example: a trimmed value of 3001 clusters is cut after 3000 and marked truncated; one of
    // exactly 3000 comes back whole and not truncated.
    if (const std::optional<qsizetype> cut = offsetAfterGraphemes(trimmed, kFieldValueLimit))
        return FieldValue{trimmed.left(*cut), true};
    return FieldValue{trimmed, false};
}

std::vector<PasteboardItem> Ax::snapshotPasteboard() const
{
    std::vector<PasteboardItem> saved;
    for (const PasteboardItem &item : _pasteboard.items()) {
        PasteboardItem entry;
        for (const PasteboardEntry &typed : item) {
            // Representations without data are dropped.
            if (typed.data)
                entry.push_back(typed);
        }
        // An item none of whose types yields data stays as an empty entry.
        saved.push_back(std::move(entry));
    }
    return saved;
}

void Ax::restorePasteboard(const std::vector<PasteboardItem> &saved)
{
    // Cleared first so nothing written by the synthesised copy survives; an empty snapshot leaves
    // the pasteboard empty.
    _pasteboard.clear();
    if (!saved.empty())
        _pasteboard.writeItems(saved);
}

std::optional<QString> Ax::copySelectionViaClipboard()
{
    // What the user had there could not be put back afterwards.
    if (!_pasteboard.readable())
        return std::nullopt;
    const std::vector<PasteboardItem> saved = snapshotPasteboard();
    const qint64 changeCount = _pasteboard.changeCount();
    // Emptied first, so that only a copy made from here on can satisfy the test below.
    _pasteboard.clear();
    postKey(u"c", kKeyC, EventFlag::Command);
    std::optional<QString> copied;
    for (int i = 0; i < kCopyPolls; ++i) {
        _time.sleep(kCopyPollPause);
        // A changed count alone is not enough: the text must also be non-empty, which after the
        // clear only a new copy provides.
        if (_pasteboard.changeCount() == changeCount)
            continue;
        const std::optional<QString> text = _pasteboard.string();
        if (text && !text->isEmpty()) {
            copied = text;
            break;
        }
    }
    // Restored whether or not anything was copied, so the copied text reaches the caller only
    // through the return value.
    restorePasteboard(saved);
    return copied;
}

std::optional<quint16> Ax::keyCode(QStringView character) const
{
    const std::shared_ptr<const KeyboardLayout> layout = _keyboard.currentAsciiCapableLayout();
    if (!layout || character.isEmpty())
        return std::nullopt;
    const KeyCodeRange range = layout->codes();
    // range.last is inclusive.
    for (int code = range.first; code <= range.last; ++code) {
        const std::optional<QString> text = layout->translate(quint16(code));
        // A failed translation and a dead key (no text) never match.
        if (!text || text->isEmpty())
            continue;
        // Only the first grapheme of at most four UTF-16 units of the key's text is compared, so a
        // key producing several characters matches on its first one.
        if (firstGrapheme(text->left(4)) == character)
            return quint16(code);
    }
    return std::nullopt;
}

void Ax::postKey(QStringView character, quint16 fallbackCode, quint64 flags)
{
    // Without a matching key in the layout the fallback code is used, for example kKeyC (8) for
    // "c".
    const quint16 code = keyCode(character).value_or(fallbackCode);
    std::optional<KeyEvent> down = _keyboard.createKeyEvent(code, true);
    std::optional<KeyEvent> up = _keyboard.createKeyEvent(code, false);
    // If either event cannot be created nothing is posted, so a key-down is never sent without its
    // key-up.
    if (!down || !up)
        return;
    // The given flags replace whatever the created events carried.
    down->flags = flags;
    up->flags = flags;
    _keyboard.postKeyEvent(*down);
    _keyboard.postKeyEvent(*up);
}

AxElement Ax::focusedWindow(Pid pid)
{
    const AxElement application = _accessibility.applicationElement(pid);
    // A missing application element short-circuits before the attribute read.
    if (!application)
        return {};
    return axElement(_accessibility.copyAttribute(application, QStringLiteral("AXFocusedWindow")));
}

std::optional<AxRange> Ax::range(const AxElement &element)
{
    if (!element)
        return std::nullopt;
    const AxValue value = _accessibility.copyAttribute(element, QStringLiteral("AXSelectedTextRange"));
    if (const AxRange *r = axRange(value))
        return *r;
    return std::nullopt;
}

std::optional<QString> Ax::stringAttribute(const AxElement &element, const QString &name)
{
    if (!element)
        return std::nullopt;
    const AxValue value = _accessibility.copyAttribute(element, name);
    if (const QString *text = axString(value))
        return *text;
    return std::nullopt;
}

bool Ax::mayBeSecureField(const AxElement &element)
{
    // A null element counts as possibly secure, like a failed subrole read.
    if (!element)
        return true;
    const AxValue subrole = _accessibility.copyAttribute(element, QStringLiteral("AXSubrole"));
    if (std::holds_alternative<AxFailed>(subrole))
        return true;
    const QString *text = axString(subrole);
    // A readable subrole of any other value, or one that is not a string, means not secure.
    return text && *text == QLatin1String("AXSecureTextField");
}

bool Ax::takesText(const AxElement &element)
{
    if (!element)
        return false;
    const AxValue editable = _accessibility.copyAttribute(element, QStringLiteral("AXEditable"));
    // A failed read or a value that is not a boolean means not editable.
    return axBool(editable) && *axBool(editable);
}

std::optional<qint64> Ax::characterCount(const AxElement &element)
{
    if (!element)
        return std::nullopt;
    const AxValue value = _accessibility.copyAttribute(element, QStringLiteral("AXNumberOfCharacters"));
    // Only an integer value counts; any other kind gives none.
    if (const qint64 *count = std::get_if<qint64>(&value))
        return *count;
    return std::nullopt;
}

} // namespace inkfold::host
