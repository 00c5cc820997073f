#include "tests/screenshots/TextFit.h"

#include "app/ui/widgets/PlainText.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QLabel>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>

namespace inkfold::screenshots {

namespace {

QString nameOf(const QWidget *w)
{
    QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_"))) {
            name = p->objectName() + QLatin1Char('/') + name;
            break;
        }
    }
    return name;
}

bool shown(const QWidget *w, const QWidget *root)
{
    return w->isVisibleTo(root) && w->width() > 0 && w->height() > 0;
}

// Inside a scroll area's viewport, anywhere up the chain.
bool scrolled(const QWidget *w, const QWidget *root)
{
    for (const QWidget *p = w->parentWidget(); p && p != root; p = p->parentWidget()) {
        auto *area = qobject_cast<const QAbstractScrollArea *>(p->parentWidget());
        if (area && area->viewport() == p)
            return true;
    }
    return false;
}

QString plain(const QLabel *label)
{
    if (label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()))) {
        QTextDocument document;
        document.setHtml(label->text());
        return document.toPlainText();
    }
    return label->text();
}

} // namespace

QStringList cutTexts(QWidget *root)
{
    QStringList cut;
    const QList<QWidget *> widgets = root->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        auto *label = qobject_cast<QLabel *>(w);
        auto *button = qobject_cast<QAbstractButton *>(w);
        if ((!label && !button) || !shown(w, root))
            continue;
        // A line edit's own action buttons draw an icon; their text is only a name.
        if (QString::fromLatin1(w->metaObject()->className()).startsWith(QLatin1String("QLineEdit")))
            continue;
        QString text = label ? plain(label) : withoutMnemonics(button->text());
        if (text.trimmed().isEmpty())
            continue;
        const QRect box = label ? label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                                 -label->margin())
                                : w->contentsRect();
        const QFontMetrics fm(w->font());
        QSize needed;
        if (label && label->wordWrap()) {
            needed = fm.boundingRect(QRect(0, 0, box.width(), 100000), Qt::TextWordWrap | label->alignment(), text).size();
        } else {
            int width = 0;
            const QStringList lines = text.split(QLatin1Char('\n'));
            for (const QString &line : lines)
                width = std::max(width, fm.horizontalAdvance(line));
            needed = QSize(width, fm.height() * int(lines.size()));
        }
        // A pixel of rounding either way.
        if (needed.width() > box.width() + 1 || needed.height() > box.height() + 1) {
            cut << QStringLiteral("%1 \"%2\": needs %3x%4, has %5x%6")
                       .arg(nameOf(w), text.left(60))
                       .arg(needed.width())
                       .arg(needed.height())
                       .arg(box.width())
                       .arg(box.height());
            continue;
        }
        // Cut by an ancestor: the part outside a parent is not drawn.
        if (!scrolled(w, root)) {
            QRect visible(w->mapTo(root, QPoint()), w->size());
            for (QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
                visible &= QRect(p->mapTo(root, QPoint()), p->size());
                if (p == root)
                    break;
            }
            if (visible.size() != w->size()) {
                cut << QStringLiteral("%1 \"%2\": %3x%4 of %5x%6 inside its parents")
                           .arg(nameOf(w), text.left(60))
                           .arg(visible.width())
                           .arg(visible.height())
                           .arg(w->width())
                           .arg(w->height());
            }
        }
    }
    return cut;
}

} // namespace inkfold::screenshots
