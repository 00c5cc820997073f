// Requests of the library that arrive while a capture or a paste step sleeps, on a
// desktop whose sleeps run the event loop: they wait for its end and are answered in the
// order they came; between the steps of a paste attempt they are answered at once.
#include "tests/native/EditingWorld.h"
#include "tests/testkit/QStringPrinting.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace inkfold;
using namespace inkfold::host;
using namespace inkfold::test;
using namespace std::chrono_literals;

namespace {

using ms = EditingWorld::ms;

const QString kResult = EditingWorld::kResult;
const QString kReplaced = EditingWorld::kReplaced;

// The editing world on a clock whose sleeps run the event loop: the link hands requests
// over in the middle of a sleep. What the library receives and the answers it gets go
// into one log, in the order they land.
struct LoopingWorld : EditingWorld
{
    LoopingWorld()
    {
        desktop.clock.sleepMode = MemoryClock::SleepMode::RunsEventLoop;
        desktop.clock.eventLoop = [] { QCoreApplication::processEvents(); };
        library.handler = [this, recorded = library.handler](const QString &method, const EncodableMap &arguments) {
            recorded(method, arguments);
            if (method == QLatin1String("capture")) {
                log << QStringLiteral("capture %1 “%2”%3")
                           .arg(arguments.value("source").toString(), arguments.value("text").toString(),
                                arguments.value("token").toString().isEmpty() ? QString() : QStringLiteral(" token"));
            } else {
                log << method;
            }
        };
    }

    // The library sends the request; its answer goes into the log.
    void sendNow(const QString &method, const EncodableValue &argument = {})
    {
        MethodChannel(link.library(), NativeDesktop::channelName())
            .invokeMethod(method, argument, [this, method](const MethodResult &result) {
                const QString answer = result.isSuccess() ? result.value().displayText()
                                       : result.isError() ? QStringLiteral("error ") + result.errorCode()
                                                          : QStringLiteral("not implemented");
                log << method + QStringLiteral(" → ") + answer;
            });
    }
    // The same at a virtual time, as another event of the world.
    void sendAt(ms time, const QString &method, const EncodableValue &argument = {})
    {
        desktop.clock.at(time, [this, method, argument] { sendNow(method, argument); });
    }
    // The focused element is found only at the third look from now: two sleeps of 50 ms.
    void focusFoundLate() { focusFoundAtLook(3); }
    // The capture of the selection, then the user goes to our window; the editor comes
    // back 10 ms after it is asked to, so that the paste's last step is a task of its own.
    void captureThenLeave()
    {
        pressHotkey();
        switchToSelf();
        editor.app()->activationDelay = 10ms;
        log.clear();
        window->calls.clear();
    }

    QStringList log;
};

struct OrderRow
{
    const char *name;
    // Sets the scene and starts what is looked at.
    std::function<void(LoopingWorld &)> script;
    QStringList log;
    std::function<void(LoopingWorld &)> check = {};
};

TEST(RequestOrder, RequestsDuringACaptureOrAPasteStepWaitForItsEndAndKeepTheirOrder)
{
    const OrderRow rows[] = {
        {"during a capture's copy: the paste neither becomes the copied text nor loses its own",
         [](LoopingWorld &w) {
             w.pressHotkey(); // the earlier capture, whose token the paste carries
             const EncodableValue paste = w.pasteOfResult();
             w.log.clear();
             w.editor.field()->set("AXSelectedText", AxFailed{});
             const ms start = w.desktop.clock.now();
             // Cmd+C is posted at the press; the copy is looked for every 20 ms.
             w.sendAt(start + 5ms, "paste", paste);
             w.sendAt(start + 10ms, "pin", true);
             w.sendAt(start + 15ms, "localize", EncodableMap{{"tooltip", "Inkfold"}});
             w.pressHotkey();
         },
         {"capture clipboard “the draft”", "paste → copied-only", "pin → null", "localize → null"},
         [](LoopingWorld &w) {
             // The copy was put back before the paste wrote its text.
             EXPECT_EQ(w.desktop.pasteboard.string(), kResult);
             EXPECT_TRUE(w.window->floating);
             EXPECT_EQ(w.window->title, QStringLiteral("Inkfold"));
             EXPECT_TRUE(w.window->visible);
         }},
        {"during a capture's search for the focused element",
         [](LoopingWorld &w) {
             w.pressHotkey(); // the earlier capture, whose token the paste carries
             const EncodableValue paste = w.pasteOfResult();
             w.log.clear();
             w.focusFoundLate(); // found at 100 ms
             const ms start = w.desktop.clock.now();
             w.sendAt(start + 30ms, "show");
             w.sendAt(start + 60ms, "paste", paste);
             w.pressHotkey();
         },
         {"capture selection “the draft” token", "show → null", "paste → copied-only"},
         [](LoopingWorld &w) {
             // The paste came with the earlier token: the new one stays valid.
             EXPECT_EQ(w.bridge->captureState().captureToken, EditingWorld::token(2));
             EXPECT_EQ(w.window->calls, (QStringList{"activate", "deminiaturize", "raise"}));
         }},
        {"during the last step, between Cmd+A and Cmd+V: nothing comes between them",
         [](LoopingWorld &w) {
             w.editor.select(0, 0);
             w.captureThenLeave(); // the whole field, pasted after Cmd+A
             ASSERT_TRUE(w.bridge->captureState().replaceAll);
             const ms start = w.desktop.clock.now();
             w.sendNow("paste", w.pasteOfResult());
             w.settle();
             // In front at 10 ms, found unchanged at 20 ms; Cmd+A at 50, Cmd+V at 90.
             w.sendAt(start + 60ms, "show");
             w.sendAt(start + 70ms, "hide");
         },
         {"paste → pasted", "show → null", "close", "hide → null"},
         [](LoopingWorld &w) {
             EXPECT_EQ(w.editor.text(), kResult);
             EXPECT_EQ(w.window->calls,
                       (QStringList{"hide", "activate", "deminiaturize", "raise", "miniaturize"}));
         }},
        {"a second start's show during the last step: the window comes after Cmd+V",
         [](LoopingWorld &w) {
             w.editor.select(0, 0);
             w.captureThenLeave();
             const ms start = w.desktop.clock.now();
             w.sendNow("paste", w.pasteOfResult());
             w.settle();
             // Not a request of the library: the program's own show, between Cmd+A and Cmd+V.
             w.desktop.clock.at(start + 60ms, [&w] {
                 w.bridge->show();
                 w.log << (w.window->calls.contains("activate") ? QStringLiteral("shown at once")
                                                                : QStringLiteral("show held"));
             });
         },
         {"show held", "paste → pasted"},
         [](LoopingWorld &w) {
             EXPECT_EQ(w.editor.text(), kResult);
             EXPECT_EQ(w.window->calls, (QStringList{"hide", "activate", "deminiaturize", "raise"}));
         }},
        {"during the target check's search for the focused element",
         [](LoopingWorld &w) {
             w.captureThenLeave();
             const ms start = w.desktop.clock.now();
             w.sendNow("paste", w.pasteOfResult());
             w.settle();
             w.focusFoundLate(); // the check at 20 ms searches until 120 ms
             w.sendAt(start + 60ms, "hide");
             w.sendAt(start + 80ms, "paste", EncodableMap{{"text", "again"}, {"token", "x"}});
         },
         {"paste → pasted", "close", "hide → null", "paste → copied-only"},
         [](LoopingWorld &w) {
             EXPECT_EQ(w.editor.text(), kReplaced);
             EXPECT_EQ(w.desktop.pasteboard.string(), QStringLiteral("again"));
         }},
        {"between two steps of the wait: answered at once",
         [](LoopingWorld &w) {
             w.captureThenLeave();
             w.editor.app()->activationDelay = 200ms;
             const ms start = w.desktop.clock.now();
             w.sendNow("paste", w.pasteOfResult());
             w.settle();
             w.sendAt(start + 50ms, "pin", true);
             w.sendAt(start + 90ms, "paste", EncodableMap{{"text", "again"}, {"token", "x"}});
         },
         {"pin → null", "paste → error busy", "paste → pasted"},
         [](LoopingWorld &w) { EXPECT_EQ(w.editor.text(), kReplaced); }},
    };
    for (const OrderRow &row : rows) {
        SCOPED_TRACE(row.name);
        LoopingWorld w;
        row.script(w);
        EXPECT_TRUE(w.drive([&] { return w.log.size() >= row.log.size(); }));
        w.settle();
        w.desktop.clock.runUntilIdle();
        w.settle();
        EXPECT_EQ(w.log, row.log);
        if (row.check)
            row.check(w);
    }
}

} // namespace
