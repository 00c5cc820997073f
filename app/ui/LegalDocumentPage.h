#pragma once
// One text of the legal bundle on a full-window page: a Markdown document (GitHub
// dialect) rendered for reading, or a plain licence file. Links inside a document lead to
// the bundle path they name, opened as a further page above this one, or else out to the
// web or mail; the view itself never follows a link. The page loads the bundle when shown
// and again when the window's language or theme changes.

#include "app/ui/AssetBundle.h"
#include "app/ui/ExternalLink.h"
#include "app/ui/LegalBundle.h"
#include "app/ui/LoadingPage.h"

#include <QString>
#include <QTextBrowser>

#include <optional>

namespace inkfold {

class LicenseText;
class PlainLabel;

// The Markdown view: selectable, centred at most kMaxWidth wide with kPadding inside,
// paragraphs 1.65 lines apart, links underlined in the text's own colour. A link that is
// clicked or activated by key raises hrefActivated with its href exactly as written.
class LegalMarkdownView : public QTextBrowser
{
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 1000;
    static constexpr int kPadding = 24;

    explicit LegalMarkdownView(QWidget *parent = nullptr);

    // Renders the text; keeps the reading position when it is the same text again.
    void setMarkdownText(const QString &markdown);
    const QString &markdownText() const { return _markdown; }

signals:
    void hrefActivated(const QString &href);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void onAnchorClicked();

    QString _markdown;
    // The href under the pointer while a click is handled.
    std::optional<QString> _clicked;
};

class LegalDocumentPage : public LoadingPage
{
    Q_OBJECT
public:
    enum class State { Loading, Failed, Document, File, NotFound };

    // `path` is a bundle key ("en/PRIVACY.md"); `assets` must outlive the page.
    LegalDocumentPage(QString path, QString uiLanguage, OpenUrl openUrl, AssetBundle &assets = defaultAssetBundle(),
                      QWidget *parent = nullptr);

    const QString &path() const { return _path; }
    const QString &uiLanguage() const { return _uiLanguage; }
    State state() const;

    // Follows a link of the document as a click on it does: a bundle path opens as a new
    // page above this one, anything else goes to openExternalLink; an empty one does nothing.
    void followLink(const QString &href);

protected:
    void load() override;

private:
    QString _path;
    QString _uiLanguage;
    OpenUrl _openUrl;
    AssetBundle &_assets;
    std::optional<LegalBundle> _bundle;

    LegalMarkdownView *_document;
    LicenseText *_file = nullptr;
    QWidget *_notFound;
};

} // namespace inkfold
