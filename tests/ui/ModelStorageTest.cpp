// The model storage dialog over a store in a temporary folder: what it measures, which
// lanes' files count as linked from elsewhere, and the removal that ends the program.
#include "app/core/engine/EngineSpec.h"
#include "app/ui/ModelStorage.h"
#include "app/ui/widgets/Button.h"
#include "app/ui/widgets/Spinner.h"
#include "app/ui/widgets/PlainText.h"
#include "tests/ui/SessionWindow.h"
#include "tests/ui/UiTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace inkfold;
using namespace inkfold::test;
using namespace std::chrono_literals;

namespace {

// In decimal gigabytes these become "5.15 GB" and "2.00 GB".
constexpr qint64 kAlphaBytes = 5154941280;
constexpr qint64 kBetaBytes = 2000000000;

// The 64 repeated digits fill the checksum field, which the store also uses as the folder name for
// the model's files.
RuntimeAsset asset(const QString &name, char digit, qint64 bytes)
{
    return RuntimeAsset{name + QStringLiteral(".gguf"), QString(), QString(64, QLatin1Char(digit)), bytes};
}

// Each test gets its own temporary store; closed keeps the completion that showModelStorage
// returns.
class StorageDialog : public SessionWindowTest
{
public:
    QTemporaryDir models;
    ModelCatalogue catalogue{{QStringLiteral("alpha"), asset(QStringLiteral("alpha"), 'a', kAlphaBytes)},
                             {QStringLiteral("beta"), asset(QStringLiteral("beta"), 'b', kBetaBytes)},
                             {QStringLiteral("gamma"), asset(QStringLiteral("gamma"), 'c', 1000)}};
    ModelStore store{catalogue, models.path()};
    ModelStorage *dialog = nullptr;
    Completion<QVariant> closed;

    // Only for tags that are in the catalogue: the looked-up entry is dereferenced as found.
    const RuntimeAsset &entry(const char *tag) const { return *catalogueEntry(catalogue, QString::fromLatin1(tag)); }

    // A sparse file of `bytes`, so that gigabytes cost nothing.
    static void sparse(const QString &path, qint64 bytes)
    {
        // resize extends the file without writing its bytes, so its reported size is the full
        // count.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(bytes));
    }
    // A download is the asset, or its ".partial" file, plus an empty "release" marker;
    // sharedWithDev adds a "dev" marker, which marks the files as used by the other build.
    void download(const char *tag, qint64 bytes, bool partial = false)
    {
        sparse(store.assetFile(entry(tag)) + (partial ? QStringLiteral(".partial") : QString()), bytes);
        sparse(store.markerFile(entry(tag), QStringLiteral("release")), 0);
    }
    void sharedWithDev(const char *tag) { sparse(store.markerFile(entry(tag), QStringLiteral("dev")), 0); }

    // The window is opened once per test; the spin waits until the progress widget is hidden, that
    // is, until measuring is done.
    void open()
    {
        if (!root)
            openWindow();
        closed = showModelStorage(overlay(), *session, *servers, store);
        dialog = top<ModelStorage>();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(spinUntil([&] { return !dialog->findChild<QWidget *>(QStringLiteral("storage-progress"))->isVisibleTo(dialog); }));
        settle();
    }

    // A missing or hidden label reads as empty, so absent lines compare equal to QString().
    QString lineText(const char *name) const
    {
        auto *label = dialog->findChild<QLabel *>(QString::fromLatin1(name));
        return label && label->isVisibleTo(dialog) ? label->text() : QString();
    }
    QAbstractButton *removeButton() const { return dialog->findChild<QAbstractButton *>(QStringLiteral("storage-remove")); }
    bool serversRunning() const
    {
        return std::any_of(processes.begin(), processes.end(), [](const auto &p) { return p->running(); });
    }
    // Presses the remove button; the confirmation is then on top.
    OverlayDialog *askToRemove()
    {
        QTest::mouseClick(removeButton(), Qt::LeftButton);
        settle();
        return qobject_cast<OverlayDialog *>(overlay()->top());
    }
};

} // namespace

// German would write a decimal comma, yet the text keeps a point. Rounding is to the nearest
// hundredth of 10^9 bytes: 4999999 gives 0.00 and 5000000 gives 0.01.
TEST(ModelStorageSize, GigabytesWithTwoDecimalsAndAPoint)
{
    const std::pair<qint64, const char *> rows[] = {
        {0, "0.00 GB"}, {4999999, "0.00 GB"}, {5000000, "0.01 GB"}, {5154941280, "5.15 GB"}, {999999999999, "1000.00 GB"}};
    QLocale::setDefault(QLocale(QLocale::German));
    for (auto [bytes, text] : rows)
        EXPECT_EQ(ModelStorage::sizeText(bytes), QString::fromLatin1(text)) << bytes;
    QLocale::setDefault(QLocale::c());
}

// Both lanes read the store's own files, so the external line stays hidden.
TEST_F(StorageDialog, LinesFollowWhatIsOnDisk)
{
    // The lanes read the store's own files, as after a download.
    config->lanes = {LaneConfig(QStringLiteral("alpha"), {.modelPath = store.assetFile(entry("alpha")), .port = 58940}),
                     LaneConfig(QStringLiteral("beta"), {.modelPath = store.assetFile(entry("beta")), .port = 58941})};
    const struct
    {
        const char *name;
        std::function<void(StorageDialog &)> arrange;
        const char *downloaded;
        const char *removable;
        bool enabled;
    } rows[] = {
        {"nothing downloaded", [](StorageDialog &) {}, "0.00 GB", "0.00 GB", false},
        {"one model, one partial download shared with the other build",
         [](StorageDialog &t) {
             t.download("alpha", kAlphaBytes);
             t.download("beta", 1000000000, true);
             t.sharedWithDev("beta");
         },
         "6.15 GB", "5.15 GB", true},
        {"everything shared: nothing to free, still removable", [](StorageDialog &t) { t.sharedWithDev("alpha"); },
         "6.15 GB", "0.00 GB", true},
    };
    // arrange is never undone, so rows build on each other. Row two: 5154941280 + 1000000000 =
    // 6154941280, shown as 6.15 GB, of which the shared beta partial is kept, leaving 5.15 GB
    // removable. Row three also shares alpha, leaving 0.00 GB, yet files still exist, so the
    // button stays enabled.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        row.arrange(*this);
        open();
        EXPECT_EQ(lineText("storage-downloaded"), QStringLiteral("Downloaded models: ") + row.downloaded);
        EXPECT_EQ(lineText("storage-removable"), QStringLiteral("Can remove: ") + row.removable);
        EXPECT_EQ(lineText("storage-shared-notice"),
                  QStringLiteral("Models also used by Inkfold Dev or Release are kept. Files linked from other folders "
                                 "are not deleted."));
        EXPECT_EQ(lineText("storage-remove-notice"),
                  QStringLiteral("Removing models closes the app. The next launch downloads any required models again."));
        EXPECT_EQ(removeButton()->text(), QStringLiteral("Remove downloaded models (") + row.removable + ")");
        EXPECT_EQ(removeButton()->isEnabled(), row.enabled);
        EXPECT_EQ(lineText("storage-external"), QString()) << "no lane reads a model from elsewhere";
        EXPECT_EQ(dialog->scrollArea()->widget()->width(), ModelStorage::kContentWidth);
        // Closes the dialog so the next row opens and measures anew.
        dialog->done();
        settle();
    }
}

// Only beta's linked file counts. Alpha's path with "./" and "//" still resolves into the store;
// gamma's file is missing; "other" is not in the catalogue; the system and remote lanes have no
// model path. Its 2000000000 bytes show as 2.00 GB.
TEST_F(StorageDialog, OnlyLocalLanesOfCatalogueModelsReadFromElsewhereCount)
{
    const QString elsewhere = dir.filePath(QStringLiteral("linked/beta.gguf"));
    sparse(elsewhere, kBetaBytes);
    const QString unknown = dir.filePath(QStringLiteral("linked/other.gguf"));
    sparse(unknown, 3000000000);
    download("alpha", 10);
    auto local = [](const char *tag, const QString &path, int port) {
        return LaneConfig(QString::fromLatin1(tag), {.modelPath = path, .port = port});
    };
    const QString inside = store.assetFile(entry("alpha"));
    config->lanes = {
        local("alpha", QDir(models.path()).filePath(QStringLiteral("./") + entry("alpha").sha256 + "//alpha.gguf"), 58940),
        local("beta", elsewhere, 58941),
        local("gamma", dir.filePath(QStringLiteral("linked/missing.gguf")), 58942),
        local("other", unknown, 58943),
        LaneConfig(QStringLiteral("gamma-system"), {.engine = SystemModelSpec::instance()}),
        LaneConfig(QStringLiteral("beta"), {.engine = std::make_shared<OpenAICompatibleSpec>(
                                                 QStringLiteral("http://127.0.0.1:9/v1"), QStringLiteral("beta"),
                                                 std::nullopt)}),
    };
    ASSERT_TRUE(QFile::exists(inside));
    EXPECT_EQ(ModelStorage::externalBytes(*config, store), kBetaBytes)
        << "the store's own file (however written), a missing file, a tag not in the catalogue and lanes "
           "without a model path are not counted";
    open();
    EXPECT_EQ(lineText("storage-external"), QStringLiteral("Linked external models (kept): 2.00 GB"));
}

TEST_F(StorageDialog, NoOrDismissedChangesNothing)
{
    download("alpha", kAlphaBytes);
    make();
    startServers();
    open();
    // Cancel and dismissal both leave the dialog on top and idle, the servers running, the file
    // present and the host not quit.
    for (const bool dismiss : {false, true}) {
        SCOPED_TRACE(dismiss ? "dismissed" : "no");
        OverlayDialog *confirm = askToRemove();
        ASSERT_NE(confirm, nullptr);
        ASSERT_NE(confirm, dialog);
        EXPECT_EQ(confirm->findChild<QLabel *>(QStringLiteral("dialog-title"))->text(), QStringLiteral("Remove models and quit?"));
        if (dismiss)
            overlay()->dismissTop();
        else
            QTest::mouseClick(confirm->findChild<QAbstractButton *>(QStringLiteral("remove-models-cancel")), Qt::LeftButton);
        drain();
        EXPECT_EQ(overlay()->top(), dialog);
        EXPECT_FALSE(dialog->busy());
        EXPECT_TRUE(serversRunning());
        EXPECT_TRUE(QFile::exists(store.assetFile(entry("alpha"))));
        EXPECT_FALSE(host.terminated);
    }
}

// The first pass presses Enter on Cancel and then reopens the confirmation; the second sends Enter
// to the dialog itself, which goes to its default button, Cancel.
TEST_F(StorageDialog, TheKeyboardStartsOnCloseAndTheConfirmationOnCancel)
{
    download("alpha", kAlphaBytes);
    make();
    startServers();
    open();
    auto *close = dialog->findChild<QWidget *>(QStringLiteral("storage-close"));
    EXPECT_EQ(QApplication::focusWidget(), close) << "never on the removal";

    // Shift+Tab reaches the removal; Enter asks first, with the focus on Cancel.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), removeButton());
    QTest::keyClick(removeButton(), Qt::Key_Return);
    settle();
    auto *confirm = qobject_cast<OverlayDialog *>(overlay()->top());
    ASSERT_NE(confirm, nullptr);
    ASSERT_NE(confirm, dialog);
    auto *cancel = confirm->findChild<Button *>(QStringLiteral("remove-models-cancel"));
    EXPECT_EQ(QApplication::focusWidget(), cancel);
    EXPECT_EQ(confirm->defaultButton(), cancel);
    for (const bool onTheDialog : {false, true}) {
        SCOPED_TRACE(onTheDialog ? "Enter left to the dialog" : "Enter on Cancel");
        // Enter on the focused Cancel, or an Enter that reaches the dialog: Cancel either way.
        QTest::keyClick(onTheDialog ? static_cast<QWidget *>(confirm) : cancel, Qt::Key_Return);
        drain();
        EXPECT_EQ(overlay()->top(), dialog);
        EXPECT_TRUE(serversRunning());
        EXPECT_TRUE(QFile::exists(store.assetFile(entry("alpha"))));
        EXPECT_EQ(QApplication::focusWidget(), removeButton()) << "back where it was";
        if (!onTheDialog) {
            QTest::keyClick(removeButton(), Qt::Key_Return);
            settle();
            confirm = qobject_cast<OverlayDialog *>(overlay()->top());
            ASSERT_NE(confirm, dialog);
        }
    }
    EXPECT_FALSE(host.terminated);
}

// Beta carries a dev marker, so its asset survives while its release marker goes. Ignoring the
// termination signal makes each stop wait out its grace period, leaving time to try closing the
// dialog; the running request lets the order of ending the request, stopping the servers and
// removing files be seen.
TEST_F(StorageDialog, YesEndsTheRequestStopsTheServersRemovesAndQuits)
{
    download("alpha", kAlphaBytes);
    download("beta", kBetaBytes);
    sharedWithDev("beta");
    make();
    startServers();
    for (const auto &process : processes)
        process->ignoreTerm = true; // the stop takes its grace period: time to try closing
    session->input = QStringLiteral("hello there");
    startRun();
    settle();
    const LanePtr running = session->lanes.front();
    // What the first server saw when it was asked to end: the steps run in their order.
    std::optional<bool> requestOpenAtStop;
    std::optional<bool> modelAtStop;
    // Runs at each termination; the guard records only the first, when the earliest step has just
    // finished.
    onTerminate = [&] {
        if (!modelAtStop) {
            requestOpenAtStop = session->pendingRequest.has_value();
            modelAtStop = QFile::exists(store.assetFile(entry("alpha")));
        }
    };
    open();
    OverlayDialog *confirm = askToRemove();
    ASSERT_NE(confirm, nullptr);
    QTest::mouseClick(confirm->findChild<QAbstractButton *>(QStringLiteral("remove-models-confirm")), Qt::LeftButton);
    settle();
    ASSERT_TRUE(dialog->busy());
    EXPECT_TRUE(dialog->busySpinner()->isVisible()) << "the removal shows that it works while it waits";
    EXPECT_FALSE(dialog->findChild<QAbstractButton *>(QStringLiteral("storage-close"))->isEnabled());
    EXPECT_FALSE(removeButton()->isEnabled());
    // dismissTop reports false while the removal runs, and Escape is ignored as well.
    EXPECT_FALSE(overlay()->dismissTop()) << "no click outside or Escape ends the dialog during the removal";
    QTest::keyClick(dialog->parentWidget(), Qt::Key_Escape);
    EXPECT_EQ(overlay()->top(), dialog);

    ASSERT_TRUE(spinUntil([&] { return host.terminated; }));
    awaitRun();
    EXPECT_EQ(running->generation.error, QStringLiteral("cancelled"));
    EXPECT_EQ(requestOpenAtStop, false) << "the request ended before the servers were stopped";
    EXPECT_EQ(modelAtStop, true) << "nothing was removed before the servers were stopped";
    EXPECT_FALSE(serversRunning());
    EXPECT_FALSE(QFile::exists(store.assetFile(entry("alpha"))));
    EXPECT_FALSE(QFile::exists(store.markerFile(entry("alpha"), QStringLiteral("release"))));
    EXPECT_TRUE(QFile::exists(store.assetFile(entry("beta")))) << "the other build still uses it";
    EXPECT_FALSE(QFile::exists(store.markerFile(entry("beta"), QStringLiteral("release"))));
    EXPECT_EQ(host.methodsReceived().back(), QStringLiteral("quit"));
    EXPECT_TRUE(std::none_of(logged.begin(), logged.end(), [](const QString &l) { return l.contains("quit"); }));
}

// The link is made after measuring, so the measure passes and the removal meets it. The servers
// are already stopped by then and are not restarted, while the model file stays.
TEST_F(StorageDialog, ALinkInTheStoreStopsTheRemovalWithItsError)
{
    download("alpha", kAlphaBytes);
    make();
    startServers();
    open();
    // Linked after the measuring: the removal meets it.
    const QString partial = store.assetFile(entry("alpha")) + QStringLiteral(".partial");
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("elsewhere")), partial));
    QTest::mouseClick(askToRemove()->findChild<QAbstractButton *>(QStringLiteral("remove-models-confirm")),
                      Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !dialog->error().isEmpty(); }));
    EXPECT_EQ(lineText("storage-error"), QStringLiteral("Model storage contains a symbolic link."));
    EXPECT_FALSE(dialog->busy());
    EXPECT_FALSE(dialog->busySpinner()->isVisible());
    EXPECT_TRUE(dialog->findChild<QAbstractButton *>(QStringLiteral("storage-close"))->isEnabled());
    EXPECT_TRUE(removeButton()->isEnabled());
    EXPECT_FALSE(host.terminated);
    EXPECT_FALSE(serversRunning()) << "the servers stay stopped";
    EXPECT_TRUE(QFile::exists(store.assetFile(entry("alpha"))));

    // Measured with the link there: the usage shows the failure instead.
    dialog->done();
    settle();
    open();
    EXPECT_EQ(lineText("storage-usage-error"), QStringLiteral("Model storage contains a symbolic link."));
    EXPECT_FALSE(removeButton()->isVisibleTo(dialog));
    EXPECT_TRUE(dialog->findChild<QAbstractButton *>(QStringLiteral("storage-close"))->isEnabled());
}
