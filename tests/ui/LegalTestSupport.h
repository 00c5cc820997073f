#pragma once
// A window with an overlay host whose links reach a scripted desktop host, and small
// bundles for the legal pages.

#include "app/services/platform/NativeDesktop.h"
#include "app/ui/AssetBundle.h"
#include "app/ui/ExternalLink.h"
#include "app/ui/LegalBundle.h"
#include "app/ui/widgets/OverlayHost.h"
#include "channel/MessengerLink.h"
#include "tests/testkit/EventLoop.h"
#include "tests/fakes/FakeDesktopHost.h"
#include "tests/fakes/MemoryClipboard.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

#include <nlohmann/json.hpp>

namespace inkfold::test {

struct LegalWindow
{
    MessengerLink link;
    MemoryClipboard pasteboard;
    FakeDesktopHost host{link.host(), pasteboard};
    NativeDesktop desktop{link.library(), pasteboard};
    QWidget window;
    OverlayHost *overlay = new OverlayHost;

    explicit LegalWindow(QSize size = {900, 700})
    {
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(overlay);
        overlay->setContent(new QWidget);
        window.resize(size);
        window.show();
        QApplication::processEvents();
    }

    OpenUrl openUrl()
    {
        return [this](QString url) { return desktop.openUrl(url); };
    }

    // Lets queued work run a few turns.
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }

    // Waits until the host has answered every request so far and the answers are in.
    void drain()
    {
        spinUntil([this] { return link.pendingToHost() == 0 && link.pendingToLibrary() == 0; });
        settle();
    }

    template<typename Page>
    Page *topAs()
    {
        return qobject_cast<Page *>(overlay->top());
    }
};

// The asset of a legal bundle with the given parts.
inline QByteArray legalAsset(const nlohmann::ordered_json &documents, const nlohmann::ordered_json &files,
                             const nlohmann::ordered_json &entries = nlohmann::ordered_json::array())
{
    nlohmann::ordered_json root;
    root["documents"] = documents;
    root["files"] = files;
    root["entries"] = entries;
    return QByteArray::fromStdString(root.dump());
}

// Counts the reads of the asset it passes on.
class CountingAssetBundle final : public AssetBundle
{
public:
    MemoryAssetBundle inner;
    int reads = 0;

    std::optional<QByteArray> load(const QString &key) override
    {
        ++reads;
        return inner.load(key);
    }
};

inline const QString kLegalAssetKey = QString::fromLatin1(kLegalBundleAsset);

} // namespace inkfold::test
