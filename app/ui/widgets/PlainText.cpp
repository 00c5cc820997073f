#include "app/ui/widgets/PlainText.h"

#include "app/ui/Metrics.h"
#include "app/ui/Theme.h"

#include <QAction>
#include <QEvent>
#include <QTextDocumentFragment>

namespace inkfold {

PlainLabel::PlainLabel(const QString &text, QWidget *parent) : QLabel(parent)
{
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
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

void setPlainToolTip(QWidget *widget, const QString &text)
{
    widget->setToolTip(plainToolTip(text));
    if (widget->accessibleDescription() != text)
        widget->setAccessibleDescription(text);
}

void setPlainToolTip(QAction *action, const QString &text) { action->setToolTip(plainToolTip(text)); }

QString toolTipText(const QString &toolTip)
{
    if (toolTip.isEmpty())
        return {};
    QString text = QTextDocumentFragment::fromHtml(toolTip).toPlainText();
    text.replace(QChar::Nbsp, QLatin1Char(' '));
    return text;
}

void nameAfterToolTip(QWidget *control)
{
    const QString name = toolTipText(control->toolTip());
    if (control->accessibleName() != name)
        control->setAccessibleName(name);
}

QString escapeMnemonics(const QString &text)
{
    QString out = text;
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
