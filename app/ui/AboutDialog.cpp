/*
 * Builds the About overlay: a title row with the brand mark and name, a website button, version
 * and channel chips, an on-device notice, a bordered group of tiles that open legal pages, and a
 * contact tile. The local widget classes paint their outlines, fills and dividers from the active
 * theme's colours on each paint, so a theme change shows at the next repaint. Website and mail
 * links go through openExternalLink under launch; the legal tiles push pages onto this dialog. An
 * event filter on the vertical scroll bar queues a check that drops the bar once the content fits.
 */
#include "app/ui/AboutDialog.h"

#include "app/l10n/Localizations.h"
#include "app/l10n/UiLanguages.h"
#include "app/support/BuildSettings.h"
#include "app/support/Launch.h"
#include "app/ui/BrandMark.h"
#include "app/ui/LegalBundle.h"
#include "app/ui/LegalDocumentPage.h"
#include "app/ui/LicensesPage.h"
#include "app/ui/Theme.h"
#include "app/ui/widgets/ButtonAccessible.h"
#include "app/ui/widgets/FlowLayout.h"
#include "app/ui/widgets/NavigationTile.h"
#include "app/ui/widgets/OverlayHost.h"
#include "app/ui/widgets/PlainText.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace inkfold {

namespace {

// The version the dialog names, and its build channel shown twice as the chip reads.
const QString kShownVersion = QStringLiteral("1.0.10.0");
const QString kChannelChip = QStringLiteral("Release · Release");

// A small outlined label that shows a fact (not a button).
class InfoChip : public QWidget
{
public:
    explicit InfoChip(const QString &text, QWidget *parent = nullptr) : QWidget(parent)
    {
        auto *row = new QHBoxLayout(this);
        // These margins pad the label inside the outline, and the fixed size policy keeps the chip
        // at its size hint instead of letting its layout stretch it.
        row->setContentsMargins(12, 6, 12, 6);
        _label = new PlainLabel(text, this);
        _label->setTextStyle(12, 500);
        row->addWidget(_label);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QString text() const { return _label->text(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ColorScheme &c = Theme::active().colors;
        painter.setPen(QPen(c.outline, 1));
        painter.setBrush(Qt::NoBrush);
        // Insetting by half a pixel puts the 1-px pen on pixel centres, so the outline stays sharp
        // and inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    PlainLabel *_label;
};

// A box tinted with the brand colour: an icon beside a text.
class TintedNotice : public QWidget
{
public:
    TintedNotice(Icon icon, const QString &text, QWidget *parent = nullptr) : QWidget(parent), _icon(icon)
    {
        auto *row = new QHBoxLayout(this);
        // The left margin of 16 + 24 + 12 = 52 clears the icon painted at x 16, 24 px wide, plus a
        // 12-px gap before the text.
        row->setContentsMargins(16 + 24 + 12, 12, 16, 12);
        auto *label = new PlainLabel(text, this);
        label->setObjectName(QStringLiteral("about-notice-text"));
        label->setWordWrap(true);
        label->setTextStyle(13);
        row->addWidget(label);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ColorScheme &c = Theme::active().colors;
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(shape, c.secondaryContainer);
        // This rectangle matches the margins set in the constructor, so the icon sits in the space
        // the layout left empty.
        paintIcon(painter, QRectF(16, 12, 24, 24), _icon, c.primary);
    }

private:
    Icon _icon;
};

// Tiles in a bordered box, separated by dividers that start where the titles start.
class TileGroup : public QWidget
{
public:
    explicit TileGroup(QWidget *parent = nullptr) : QWidget(parent)
    {
        _column = new QVBoxLayout(this);
        // One-pixel margins keep the tiles inside the 1-px border drawn in paintEvent.
        _column->setContentsMargins(1, 1, 1, 1);
        _column->setSpacing(0);
    }
    void add(QWidget *tile)
    {
        // A divider goes before every tile but the first, so n tiles get n − 1 dividers.
        if (_column->count() > 0) {
            auto *divider = new QWidget(this);
            divider->setObjectName(QStringLiteral("about-divider"));
            // The divider widget only reserves a 1-px row; paintEvent draws the visible line at
            // its y.
            divider->setFixedHeight(1);
            _dividers.push_back(divider);
            _column->addWidget(divider);
        }
        _column->addWidget(tile);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ColorScheme &c = Theme::active().colors;
        for (QWidget *divider : _dividers) {
            const QRect line = divider->geometry();
            // The line runs from kDividerIndent to one pixel short of the right edge, where the
            // border is drawn.
            painter.fillRect(QRect(AboutDialog::kDividerIndent, line.y(), width() - AboutDialog::kDividerIndent - 1, 1),
                             c.outlineVariant);
        }
        painter.setPen(QPen(c.outlineVariant, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }

private:
    QVBoxLayout *_column;
    std::vector<QWidget *> _dividers;
};

} // namespace

QString websiteLabel(const QString &url)
{
    QString label = url;
    const qsizetype scheme = label.indexOf(QStringLiteral("://"));
    if (scheme >= 0)
        label = label.mid(scheme + 3);
    while (label.endsWith(u'/'))
        label.chop(1);
    return label;
}

AboutDialog::AboutDialog(QString uiLanguage, OpenUrl openUrl, QWidget *parent)
    : OverlayDialog(parent), _uiLanguage(std::move(uiLanguage)), _openUrl(std::move(openUrl))
{
    setObjectName(QStringLiteral("about-dialog"));
    // These strings supply every visible text below in the dialog's language.
    const auto strings = localizationsFor(_uiLanguage);

    auto *title = new QWidget;
    auto *titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(12);
    titleRow->addWidget(new BrandMark(40, title));
    auto *name = new PlainLabel(appDisplayName(_uiLanguage), title);
    name->setObjectName(QStringLiteral("about-title"));
    name->setTextStyle(22);
    // Stretch 1 gives the name the spare width, so the mark keeps its place at the left.
    titleRow->addWidget(name, 1);
    setTitleWidget(title);
    // The title shows the brand; the dialog is what the menu item that opens it says.
    setAccessibleName(strings->nativeAbout(appDisplayName(_uiLanguage)));

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    const QString website = QString::fromUtf8(build::kWebsiteUrl);
    auto *site = new Button(Button::Variant::Outlined, websiteLabel(website), content);
    site->setObjectName(QStringLiteral("about-website"));
    site->setLeadingIcon(Icon::Language);
    markLink(site);
    // The URL is captured by value, and the opener and language are read from the dialog when the
    // button is clicked.
    connect(site, &QAbstractButton::clicked, this, [this, website] {
        launch(QStringLiteral("about-website"), openExternalLink(this, _openUrl, website, _uiLanguage));
    });
    // Left alignment keeps the button at its natural width instead of the column's.
    column->addWidget(site, 0, Qt::AlignLeft);

    auto *chips = new QWidget(content);
    auto *chipRow = new FlowLayout(chips, 8, 8);
    auto *version = new InfoChip(strings->versionLabel(kShownVersion), chips);
    version->setObjectName(QStringLiteral("about-version"));
    chipRow->addWidget(version);
    auto *channel = new InfoChip(kChannelChip, chips);
    channel->setObjectName(QStringLiteral("about-channel"));
    chipRow->addWidget(channel);
    column->addWidget(chips);

    auto *notice = new TintedNotice(Icon::Computer, strings->onDeviceProcessingNotice(), content);
    notice->setObjectName(QStringLiteral("about-notice"));
    column->addWidget(notice);

    // Documents exist in Korean and English; every other language reads the English ones.
    const QString language = normalizeUiLanguage(_uiLanguage);
    // For "ko" or "en" the subtitle is empty; for any other language, such as "de", it carries the
    // note that the document is shown in English.
    const QString englishOnly =
        language == u"ko" || language == u"en" ? QString() : strings->documentShownInEnglish();
    auto *group = new TileGroup(content);
    auto *privacy = new NavigationTile(Icon::Shield, strings->privacyPolicy(), group);
    privacy->setObjectName(QStringLiteral("about-privacy"));
    privacy->setSubtitle(englishOnly);
    // The stem and the UI language together pick the document's path through legalDocumentPath.
    connect(privacy, &QAbstractButton::clicked, this, [this] { openLegalDocument(QStringLiteral("PRIVACY")); });
    group->add(privacy);
    auto *terms = new NavigationTile(Icon::Description, strings->termsOfUse(), group);
    terms->setObjectName(QStringLiteral("about-terms"));
    terms->setSubtitle(englishOnly);
    connect(terms, &QAbstractButton::clicked, this, [this] { openLegalDocument(QStringLiteral("EULA")); });
    group->add(terms);
    auto *licenses = new NavigationTile(Icon::Article, strings->viewLicenses(), group);
    licenses->setObjectName(QStringLiteral("about-licenses"));
    connect(licenses, &QAbstractButton::clicked, this,
            [this] { pushLegalPage(this, new InkfoldLicensesPage(_uiLanguage, _openUrl)); });
    group->add(licenses);
    column->addWidget(group);

    const QString email = QString::fromUtf8(build::kContactEmail);
    auto *contact = new NavigationTile(Icon::AlternateEmail, email, content);
    contact->setObjectName(QStringLiteral("about-contact"));
    contact->setTrailingIcon(Icon::OpenInNew);
    markLink(contact);
    connect(contact, &QAbstractButton::clicked, this, [this, email] {
        // The "mailto:" prefix turns the address into a link that the opener can hand to a mail
        // client.
        launch(QStringLiteral("about-contact"),
               openExternalLink(this, _openUrl, QStringLiteral("mailto:") + email, _uiLanguage));
    });
    column->addWidget(contact);
    // The stretch takes the leftover height, so the items stay packed at the top when the room is
    // taller.
    column->addStretch(1);

    setContent(content, kContentWidth);
    // The filter lets eventFilter see the bar's Show events.
    scrollArea()->verticalScrollBar()->installEventFilter(this);
    auto *close = addAction(Button::Variant::Text, strings->close());
    close->setObjectName(QStringLiteral("about-close"));
    // Closing goes through done() with no argument.
    connect(close, &QAbstractButton::clicked, this, [this] { done(); });
}

bool AboutDialog::eventFilter(QObject *watched, QEvent *event)
{
    // _checkPending collapses several Show events into one queued check.
    if (watched == scrollArea()->verticalScrollBar() && event->type() == QEvent::Show && !_checkPending) {
        _checkPending = true;
        // A zero-delay shot runs the check on a later turn of the event loop, after the layout
        // that showed the bar.
        QTimer::singleShot(0, this, [this] {
            dropNeedlessScrollBar();
            _checkPending = false;
        });
    }
    // The event is always passed on, so the base dialog's own filtering still applies.
    return OverlayDialog::eventFilter(watched, event);
}

void AboutDialog::dropNeedlessScrollBar()
{
    // Qt 6.4's scroll area keeps a vertical bar that an earlier, smaller layout needed when
    // the narrower content is taller than the room (wrapped subtitles), even though the
    // content fits at full width. Look again without the bar.
    QScrollArea *scroll = scrollArea();
    QWidget *content = scroll->widget();
    const QSize room = scroll->maximumViewportSize();
    // The content's height is taken at the full viewport width, as if no bar were there. For room
    // 480×600 and content 560 tall at 480 px, the bar goes; at 640 tall, it stays.
    if (!content || !scroll->verticalScrollBar()->isVisible() || content->heightForWidth(room.width()) > room.height())
        return;
    // Switching the policy off and back on makes the scroll area lay out again without the bar,
    // and bring it back only if it is needed.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void AboutDialog::openLegalDocument(const QString &stem)
{
    // The page is built from the stem's path for the UI language and is pushed onto this dialog.
    pushLegalPage(this, new LegalDocumentPage(legalDocumentPath(stem, _uiLanguage), _uiLanguage, _openUrl));
}

Completion<QVariant> showAbout(OverlayHost *overlay, OpenUrl openUrl, const QString &uiLanguage)
{
    // The dialog is created without a parent and handed to the overlay host; the caller gets the
    // completion that showDialog returns for it.
    return overlay->showDialog(new AboutDialog(uiLanguage, std::move(openUrl)));
}

} // namespace inkfold
