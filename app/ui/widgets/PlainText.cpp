/*
 * Keeps text from data out of Qt's rich-text handling. PlainLabel shows its text in plain format
 * and takes its colour from the active theme whenever the palette, style or visibility changes.
 * The free functions build escaped tooltip markup and read it back as plain text. They also split
 * a tooltip's text from its shortcut keys between the accessible name and description, and keep
 * the keys in a dynamic property so that nameAfterToolTip can later cut them off a tooltip that
 * setPlainToolTip built.
 */
#include "app/ui/widgets/PlainText.h"

#include "app/ui/Metrics.h"
#include "app/ui/Theme.h"

#include <QAction>
#include <QEvent>
#include <QTextDocumentFragment>

namespace inkfold {

PlainLabel::PlainLabel(const QString &text, QWidget *parent) : QLabel(parent)
{
    // In plain format a string that looks like HTML shows as its literal characters.
    setTextFormat(Qt::PlainText);
    setText(text);
}

void PlainLabel::setTextStyle(double points, int weight) { setFont(metrics::font(points, weight)); }

void PlainLabel::setTone(TextTone tone)
{
    _tone = tone;
    applyTone();
}

void PlainLabel::setSelectable(bool selectable)
{
    setTextInteractionFlags(selectable ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard : Qt::NoTextInteraction);
    if (selectable)
        setCursor(Qt::IBeamCursor);
    else
        unsetCursor();
}

void PlainLabel::applyTone()
{
    // setPalette below raises a PaletteChange, which changeEvent answers with another applyTone;
    // the flag ends that loop.
    if (_applying)
        return;
    _applying = true;
    const ColorScheme &c = Theme::active().colors;
    QPalette p = palette();
    QColor color;
    switch (_tone) {
    case TextTone::Normal:
        color = c.onSurface;
        break;
    case TextTone::Muted:
        color = c.onSurfaceVariant;
        break;
    case TextTone::Error:
        color = c.error;
        break;
    case TextTone::Primary:
        color = c.primary;
        break;
    case TextTone::Inverse:
        color = c.onInverseSurface();
        break;
    }
    // Active and Inactive both take the tone, so the text keeps its colour when the window loses
    // focus; Disabled is onSurface at 38% for every tone.
    p.setColor(QPalette::Active, QPalette::WindowText, color);
    p.setColor(QPalette::Inactive, QPalette::WindowText, color);
    p.setColor(QPalette::Disabled, QPalette::WindowText, withOpacity(c.onSurface, 0.38));
    setPalette(p);
    _applying = false;
}

void PlainLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // A new theme arrives as an application palette change.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange
        || event->type() == QEvent::StyleChange)
        applyTone();
}

void PlainLabel::showEvent(QShowEvent *event)
{
    // A window that was never shown hears of no theme change; catch up here.
    applyTone();
    QLabel::showEvent(event);
}

QString plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    // pre-wrap keeps runs of spaces and line breaks that HTML would collapse, and the escaping
    // makes "<b>" show as those three characters.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

namespace {

// The keys at the end of a widget's tooltip, which its accessible name leaves out.
const char *const kToolTipKeys = "inkfoldToolTipKeys";

// What stands between a label and its keys where both are shown.
const QString kKeysGap = QStringLiteral("  ");

void setDescription(QWidget *widget, const QString &description)
{
    if (widget->accessibleDescription() != description)
        widget->setAccessibleDescription(description);
}

} // namespace

void setPlainToolTip(QWidget *widget, const QString &text, const QString &keys)
{
    // Set before the tooltip: a control named after its tooltip reads it on the change.
    if (widget->property(kToolTipKeys).toString() != keys)
        widget->setProperty(kToolTipKeys, keys.isEmpty() ? QVariant() : QVariant(keys));
    // A tooltip set again tells accessibility again: only a new one is set.
    const QString tip = plainToolTip(keys.isEmpty() || text.isEmpty() ? text + keys : text + kKeysGap + keys);
    if (widget->toolTip() != tip)
        widget->setToolTip(tip);
    // With text "Settings" and keys "Ctrl+,", the tooltip reads "Settings  Ctrl+,"; the
    // description is "Ctrl+," when the name is already "Settings", else "Settings\nCtrl+,".
    if (!keys.isEmpty())
        setDescription(widget, widget->accessibleName() == text ? keys : text + QLatin1Char('\n') + keys);
    else
        setDescription(widget, widget->accessibleName() == text ? QString() : text);
}

QString toolTipKeys(const QWidget *widget) { return widget->property(kToolTipKeys).toString(); }

void setShortcutName(QWidget *control, const QString &label, const QString &keys)
{
    if (control->accessibleName() != label)
        control->setAccessibleName(label);
    // What the tooltip says stays in the description, before the keys.
    const QString tip = toolTipText(control->toolTip());
    // With label "Run" and keys "Ctrl+R", a tooltip "Run" gives the description "Ctrl+R", and a
    // tooltip "Runs the query" gives "Runs the query\nCtrl+R".
    setDescription(control, tip.isEmpty() || tip == label ? keys : tip + QLatin1Char('\n') + keys);
}

void setPlainToolTip(QAction *action, const QString &text) { action->setToolTip(plainToolTip(text)); }

QString toolTipText(const QString &toolTip)
{
    if (toolTip.isEmpty())
        return {};
    // Parsing the markup undoes plainToolTip's escaping; non-breaking spaces become plain ones.
    QString text = QTextDocumentFragment::fromHtml(toolTip).toPlainText();
    text.replace(QChar::Nbsp, QLatin1Char(' '));
    return text;
}

void nameAfterToolTip(QWidget *control)
{
    QString name = toolTipText(control->toolTip());
    const QString keys = control->property(kToolTipKeys).toString();
    // A tooltip "Settings  Ctrl+," with keys "Ctrl+," loses 6 + 2 characters and leaves
    // "Settings"; a tooltip that does not end in the gap and keys keeps its full text.
    if (!keys.isEmpty() && name.endsWith(kKeysGap + keys))
        name.chop(keys.size() + kKeysGap.size());
    if (control->accessibleName() != name)
        control->setAccessibleName(name);
}

QString escapeMnemonics(const QString &text)
{
    QString out = text;
    // "R&D" becomes "R&&D".
    out.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return out;
}

QString withoutMnemonics(const QString &text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A doubled "&" yields one "&" and skips both characters; a lone "&", trailing ones
        // included, is dropped, so "&Save" gives "Save".
        if (text.at(i) == QLatin1Char('&')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&'))
                out += text.at(++i);
            continue;
        }
        out += text.at(i);
    }
    return out;
}

} // namespace inkfold
