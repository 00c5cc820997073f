#include "tests/screenshots/TextFit.h"

#include "app/ui/Metrics.h"
#include "app/ui/widgets/Button.h"
#include "app/ui/widgets/PlainText.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QScrollArea>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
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

// The viewport of the nearest scroll area that shows the widget, or null.
const QWidget *viewportOf(const QWidget *w, const QWidget *root)
{
    for (const QWidget *p = w->parentWidget(); p && p != root; p = p->parentWidget()) {
        auto *area = qobject_cast<const QAbstractScrollArea *>(p->parentWidget());
        if (area && area->viewport() == p)
            return p;
    }
    return nullptr;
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

// The widget lies wholly inside its parents. Inside a scroll area only the parents within
// its content count: the viewport's edge hides what the user can scroll to.
void checkInsideParents(QWidget *w, QWidget *root, const QString &text, QStringList &cut)
{
    const QWidget *viewport = viewportOf(w, root);
    QRect visible(w->mapTo(root, QPoint()), w->size());
    for (QWidget *p = w->parentWidget(); p && p != viewport; p = p->parentWidget()) {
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

QString needs(const QWidget *w, const QString &text, QSize needed, QSize has)
{
    return QStringLiteral("%1 \"%2\": needs %3x%4, has %5x%6")
        .arg(nameOf(w), text.left(60))
        .arg(needed.width())
        .arg(needed.height())
        .arg(has.width())
        .arg(has.height());
}

// A field's hint, shown while the field is empty, fits the field: wrapped in a text field,
// on one line in a line field.
void checkHint(QWidget *w, QStringList &cut)
{
    if (auto *edit = qobject_cast<QTextEdit *>(w)) {
        const QString hint = edit->placeholderText();
        if (hint.isEmpty() || !edit->document()->isEmpty())
            return;
        const QRect box = edit->viewport()->rect();
        const QSize needed =
            QFontMetrics(edit->font()).boundingRect(QRect(0, 0, box.width(), 100000), Qt::TextWordWrap, hint).size();
        if (needed.width() > box.width() + 1 || needed.height() > box.height() + 1)
            cut << needs(w, hint, needed, box.size());
    } else if (auto *line = qobject_cast<QLineEdit *>(w)) {
        const QString hint = line->placeholderText();
        if (hint.isEmpty() || !line->text().isEmpty())
            return;
        const int width = QFontMetrics(line->font()).horizontalAdvance(hint);
        const QRect box = line->contentsRect() - line->textMargins();
        // The line edit's own two pixels of margin on each side.
        if (width > box.width() - 4 + 1)
            cut << needs(w, hint, QSize(width, line->fontMetrics().height()), QSize(box.width() - 4, box.height()));
    }
}

// The first result card of a list scrolled to its top shows whole, its rating row included.
void checkCard(QWidget *w, QStringList &cut)
{
    if (!w->objectName().startsWith(QLatin1String("result-card-")) || w->y() != 0)
        return;
    QWidget *content = w->parentWidget();
    auto *area = content ? qobject_cast<QAbstractScrollArea *>(content->parentWidget()
                                                                   ? content->parentWidget()->parentWidget()
                                                                   : nullptr)
                         : nullptr;
    if (!area || content->y() != 0)
        return;
    const int shownHeight = std::min(w->height(), area->viewport()->height());
    if (shownHeight < w->height())
        cut << QStringLiteral("%1: card %2 high, %3 in view").arg(nameOf(w)).arg(w->height()).arg(shownHeight);
}

} // namespace

QStringList cutTexts(QWidget *root)
{
    QStringList cut;
    const QList<QWidget *> widgets = root->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        if (!shown(w, root))
            continue;
        // A scroll area's content wider than its view, with no way to scroll sideways.
        if (auto *area = qobject_cast<QScrollArea *>(w); area && area->widget() && area->widget()->isVisibleTo(root)
            && area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
            && area->widget()->width() > area->viewport()->width()) {
            cut << QStringLiteral("%1: content %2 wide, view %3, no sideways scrolling")
                       .arg(nameOf(w))
                       .arg(area->widget()->width())
                       .arg(area->viewport()->width());
        }
        checkHint(w, cut);
        checkCard(w, cut);
        auto *label = qobject_cast<QLabel *>(w);
        auto *button = qobject_cast<QAbstractButton *>(w);
        if (!label && !button)
            continue;
        // A line edit's own action buttons draw an icon; their text is only a name.
        if (QString::fromLatin1(w->metaObject()->className()).startsWith(QLatin1String("QLineEdit")))
            continue;
        QString text = label ? plain(label) : withoutMnemonics(button->text());
        if (text.trimmed().isEmpty())
            continue;
        // A button that wraps: its text over lines as wide as the button leaves it, the
        // shortcut on a line under them, all within its height.
        auto *wrapping = qobject_cast<Button *>(w);
        if (wrapping && wrapping->hasHeightForWidth() && w->width() < wrapping->oneLineWidth()) {
            const QFontMetrics fm(w->font());
            const QFontMetrics sm(metrics::font(10));
            const QString shortcut = wrapping->shortcutText();
            const int content = fm.horizontalAdvance(text)
                                + (shortcut.isEmpty() ? 0 : ShortcutText::kGap + sm.horizontalAdvance(shortcut));
            const int room = w->width() - (wrapping->oneLineWidth() - content);
            QSize needed = fm.boundingRect(QRect(0, 0, std::max(1, room), 100000), Qt::TextWordWrap, text).size();
            if (!shortcut.isEmpty())
                needed = QSize(std::max(needed.width(), sm.horizontalAdvance(shortcut)), needed.height() + sm.height());
            if (needed.width() > room + 1 || needed.height() > w->height() + 1)
                cut << needs(w, text, needed, QSize(room, w->height()));
            else
                checkInsideParents(w, root, text, cut);
            continue;
        }
        // A folded button: keys written into the text after two spaces go on a line under it.
        if (wrapping && wrapping->shortcutBelow() && wrapping->shortcutText().isEmpty()) {
            const int keys = text.lastIndexOf(QLatin1String("  "));
            if (keys > 0)
                text = text.left(keys) + QLatin1Char('\n') + text.mid(keys + 2);
        }
        const QRect box = label ? label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                                 -label->margin())
                                : w->contentsRect();
        const QFontMetrics fm(w->font());
        QSize needed;
        if (label && label->wordWrap()) {
            needed = fm.boundingRect(QRect(0, 0, box.width(), 100000), Qt::TextWordWrap | label->alignment(), text).size();
            // Lines as the label lays them out (a fallback font's line may be higher or
            // lower than the label's own font's).
            needed.setHeight(label->heightForWidth(label->width()) - (label->height() - box.height()));
        } else {
            int width = 0;
            const QStringList lines = text.split(QLatin1Char('\n'));
            for (const QString &line : lines)
                width = std::max(width, fm.horizontalAdvance(line));
            needed = QSize(width, fm.height() * int(lines.size()));
        }
        // A pixel of rounding either way.
        if (needed.width() > box.width() + 1 || needed.height() > box.height() + 1) {
            cut << needs(w, text, needed, box.size());
            continue;
        }
        // A button narrower than it asks to be draws its text cut or elided.
        if (button && w->width() < w->sizeHint().width()) {
            cut << needs(w, text, w->sizeHint(), w->size());
            continue;
        }
        checkInsideParents(w, root, text, cut);
    }
    return cut;
}

} // namespace inkfold::screenshots
