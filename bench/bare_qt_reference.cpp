// The plainest Qt program doing what x11_cost_bench measures Inkfold doing: it links Qt
// Widgets only, so its start, memory and CPU are what Qt itself costs.
//   --window                    a 1040×650 window; says "painted" at its first paint
//   --stream RATE LENGTH SECS   a read-only QPlainTextEdit holding an answer of LENGTH
//                               characters, fed the same tokens at RATE per second; prints
//                               "cpu <ms per s>"
//   --paste LENGTH              a QPlainTextEdit with the focus gets a paste of LENGTH
//                               characters, then a typed key; prints
//                               "paste <accept ms> <cpu ms in 3 s after> <echo ms>"

#include "bench/CostProbe.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>

using namespace inkfold::bench::probe;

namespace {

class BareWindow final : public QWidget
{
protected:
    void paintEvent(QPaintEvent *event) override
    {
        QWidget::paintEvent(event);
        if (!_told) {
            _told = true;
            std::printf("%s\n", kPaintedLine);
            std::fflush(stdout);
        }
    }

private:
    bool _told = false;
};

void showExposed(QWidget &window)
{
    window.resize(kWindow);
    window.show();
    spin([&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
    runFor(std::chrono::milliseconds(300));
}

int stream(int rate, int length, double seconds)
{
    QPlainTextEdit view;
    view.setReadOnly(true);
    QFont font = view.font();
    font.setPointSizeF(16);
    view.setFont(font);
    showExposed(view);
    int used = 0;
    view.setPlainText(answerOf(length, &used));
    runFor(std::chrono::milliseconds(300));
    const double cpu = cpuPerSecondWhileFeeding(rate, used, seconds, [&](const QString &token) {
        // Appended at the end, the view kept where it is, as a terminal does.
        QTextCursor end(view.document());
        end.movePosition(QTextCursor::End);
        end.insertText(token);
    });
    std::printf("cpu %.2f\n", cpu);
    return 0;
}

int paste(int length)
{
    QPlainTextEdit field;
    QFont font = field.font();
    font.setPointSizeF(14);
    field.setFont(font);
    showExposed(field);
    field.activateWindow();
    field.setFocus();
    spin([&] { return field.hasFocus(); });
    printPaste(measurePaste(&field, field.viewport(), [&] { return field.document()->characterCount() - 1; },
                            pasteText(length)));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "--window") {
        BareWindow window;
        window.resize(kWindow);
        window.show();
        return QApplication::exec();
    }
    if (mode == "--stream" && argc > 4)
        return stream(std::atoi(argv[2]), std::atoi(argv[3]), std::atof(argv[4]));
    if (mode == "--paste" && argc > 2)
        return paste(std::atoi(argv[2]));
    std::fprintf(stderr, "usage: %s --window | --stream RATE LENGTH SECONDS | --paste LENGTH\n", argv[0]);
    return 2;
}
