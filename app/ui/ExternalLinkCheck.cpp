#include "app/ui/ExternalLinkCheck.h"

#include <QUrl>

namespace inkfold {

bool isOpenableExternalLink(const QString &link)
{
    // Strict: the tolerant parser repairs "%zz" and spaces, turning a broken link into another.
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    // QUrl lower-cases the scheme, so "HTTPS:" counts as https.
    const QString scheme = url.scheme();
    return scheme == u"https" || scheme == u"mailto";
}

} // namespace inkfold
