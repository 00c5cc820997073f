/*
 * Builds the editing scene on the desktop world and turns the host's records into values tests
 * compare. The constructor introduces the library before it touches the editor or the pasteboard.
 * The helpers either read the records (messages and posted keys) or steer the in-memory desktop's
 * frontmost application and focus answers.
 */
#include "tests/native/EditingWorld.h"

#include "native/platform/EventFlags.h"

namespace inkfold::test {

using namespace host;

EditingWorld::EditingWorld()
{
    // Introducing first registers the hotkey before the editor or the pasteboard is set up.
    introduce();
    editor.setText(kText);
    editor.select(kSelected);
    editor.bringToFront();
    earlierItems = {PasteboardItem{{QString::fromLatin1(kPlainTextType), kEarlierCopy.toUtf8()},
                                   {QStringLiteral("text/html"), QByteArray("<b>earlier copy</b>")}},
                    PasteboardItem{{QStringLiteral("image/png"), QByteArray("\x89PNG", 4)}}};
    desktop.pasteboard.place(earlierItems);
}

EncodableMap EditingWorld::captureMessage(const QString &text, const QString &source, const QString &token,
                                          bool truncated, const QString &title, const QString &appId,
                                          const QString &appName)
{
    return EncodableMap{{"text", text},   {"source", source}, {"app_id", appId},        {"app_name", appName},
                        {"title", title}, {"token", token},   {"truncated", truncated}};
}

QString EditingWorld::token(int n)
{
    // n is padded in hexadecimal to twelve digits and the whole string is upper-cased, so
    // token(26) ends in 00000000001A.
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 16, QLatin1Char('0')).toUpper();
}

std::vector<EncodableMap> EditingWorld::captures() const
{
    std::vector<EncodableMap> out;
    // Reads messages, not received, so earlier takeReceived calls never hide a capture.
    for (const auto &[method, arguments] : messages) {
        if (method == QLatin1String("capture"))
            out.push_back(arguments);
    }
    return out;
}

QStringList EditingWorld::keysSince(std::size_t from, ms start) const
{
    QStringList keys;
    const auto us = MemoryLayout::us();
    for (std::size_t i = from; i < desktop.keyboard.posted.size(); ++i) {
        const auto &posted = desktop.keyboard.posted[i];
        if (!posted.event.down)
            continue;
        const QString command = (posted.event.flags & EventFlag::Command) ? QStringLiteral("⌘") : QString();
        // The keyboard's current layout translates the code when one is set, otherwise the US
        // layout does; a code neither knows shows as "?".
        const QString key = desktop.keyboard.layout ? desktop.keyboard.layout->translate(posted.event.code).value_or("?")
                                                    : us->translate(posted.event.code).value_or("?");
        keys << QStringLiteral("%1%2@%3").arg(command, key).arg((posted.at - start).count());
    }
    return keys;
}

void EditingWorld::switchToSelf()
{
    desktop.applications.setFrontmost(desktop.applications.self());
}

EncodableValue EditingWorld::pasteOfResult() const
{
    // The token is read from the bridge at call time, so this must follow the capture it answers.
    return EncodableMap{{"text", kResult}, {"token", bridge->captureState().captureToken}};
}

void EditingWorld::focusFoundAtLook(int n)
{
    const auto app = desktop.accessibility.application(kEditorPid);
    // The field appears only at read readCount + n: after two reads with n = 3, reads three and
    // four miss and read five finds it.
    app->setReader(kFocused, MemoryElement::appearsAtRead(app->readCount(kFocused) + n, AxElement(editor.field())));
}

} // namespace inkfold::test
