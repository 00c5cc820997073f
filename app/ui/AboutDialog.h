#pragma once
// The about dialog: brand and product name, the web site, version and channel, the
// on-device notice, the privacy policy, terms of use and licences (each opens as a page
// above the dialog, which stays open below), and the contact address. No state of its own.

#include "app/support/Completion.h"
#include "app/ui/ExternalLink.h"
#include "app/ui/widgets/OverlayDialog.h"

#include <QString>
#include <QVariant>

namespace inkfold {

class OverlayHost;

class AboutDialog : public OverlayDialog
{
    Q_OBJECT
public:
    static constexpr int kContentWidth = 390;
    static constexpr int kDividerIndent = 52;

    AboutDialog(QString uiLanguage, OpenUrl openUrl, QWidget *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void openLegalDocument(const QString &stem);
    void dropNeedlessScrollBar();

    QString _uiLanguage;
    OpenUrl _openUrl;
    bool _checkPending = false;
};

// The product web site's address as its button reads it: without the scheme and the
// trailing slash ("https://inkfold.app/" -> "inkfold.app").
QString websiteLabel(const QString &url);

// Shows the about dialog above everything open in `overlay`; completes when it closes.
Completion<QVariant> showAbout(OverlayHost *overlay, OpenUrl openUrl, const QString &uiLanguage);

} // namespace inkfold
