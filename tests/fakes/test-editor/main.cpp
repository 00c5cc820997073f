// A stand-in application for the desktop tests: a main window with a multi-line editor
// ("editor"), a line edit ("line"), a password field ("password") and a custom-painted
// field ("painted") that shows text but exposes none to accessibility and copies it on
// Ctrl+C. It joins the accessibility bus at start (QT_LINUX_ACCESSIBILITY_ALWAYS_ON)
// unless started with --no-accessibility.
//
// Standard output, one JSON object per line, flushed at once:
//   {"event":"ready","pid":N}                       shown, with the editor focused
//   {"event":"changed","field":F,"text":T,"selection":[S,E]}  on every change of
//                                    text, selection or caret (UTF-16 offsets)
//   {"event":"focus","field":F}                      a field took the keyboard focus
//   {"event":"copied","field":"painted","text":T}
// Standard input, one JSON object per line:
//   {"set":F,"text":T}            replaces the field's text
//   {"select":F,"range":[S,E]}    selects in the field (and focuses it)
//   {"focus":F}                   gives the field the keyboard focus
//   {"activate":true}             asks for the window to become active
//   {"hang":MS}                   blocks its main thread for MS milliseconds
//   {"quit":true}
// Options: --title T (window title, default "Test Editor"), --no-accessibility,
// --labels N (instead of the fields, a window of N labels in which nothing takes the
// focus: a huge tree with no focused element).
#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTextCursor>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <unistd.h>

namespace {

void emitLine(const QJsonObject &line)
{
    const QByteArray bytes = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

class PaintedField final : public QWidget
{
public:
    PaintedField()
    {
        setObjectName(QStringLiteral("painted"));
        setFocusPolicy(Qt::StrongFocus);
        setMinimumHeight(30);
    }
    QString text = QStringLiteral("painted words");

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), hasFocus() ? Qt::yellow : Qt::white);
        p.drawText(rect().adjusted(4, 0, 0, 0), Qt::AlignVCenter, text);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_C && event->modifiers() == Qt::ControlModifier) {
            QGuiApplication::clipboard()->setText(text);
            emitLine({{"event", "copied"}, {"field", "painted"}, {"text", text}});
            return;
        }
        QWidget::keyPressEvent(event);
    }
};

class Window final : public QMainWindow
{
public:
    explicit Window(const QString &title)
    {
        setObjectName(QStringLiteral("test-editor"));
        setWindowTitle(title);
        auto *central = new QWidget;
        auto *layout = new QVBoxLayout(central);
        editor = new QPlainTextEdit;
        editor->setObjectName(QStringLiteral("editor"));
        line = new QLineEdit;
        line->setObjectName(QStringLiteral("line"));
        password = new QLineEdit;
        password->setObjectName(QStringLiteral("password"));
        password->setEchoMode(QLineEdit::Password);
        painted = new PaintedField;
        layout->addWidget(editor);
        layout->addWidget(line);
        layout->addWidget(password);
        layout->addWidget(painted);
        setCentralWidget(central);
        resize(480, 360);

        const auto reportEditor = [this] {
            const QTextCursor c = editor->textCursor();
            changed(QStringLiteral("editor"), editor->toPlainText(), c.selectionStart(), c.selectionEnd());
        };
        connect(editor, &QPlainTextEdit::textChanged, this, reportEditor);
        connect(editor, &QPlainTextEdit::selectionChanged, this, reportEditor);
        connect(editor, &QPlainTextEdit::cursorPositionChanged, this, reportEditor);
        for (QLineEdit *edit : {line, password}) {
            const auto report = [edit] {
                const int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
                const int end = edit->hasSelectedText() ? edit->selectionEnd() : edit->cursorPosition();
                changed(edit->objectName(), edit->text(), start, end);
            };
            connect(edit, &QLineEdit::textChanged, this, report);
            connect(edit, &QLineEdit::selectionChanged, this, report);
            connect(edit, &QLineEdit::cursorPositionChanged, this, report);
        }
        connect(qApp, &QApplication::focusChanged, this, [](QWidget *, QWidget *now) {
            if (now && !now->objectName().isEmpty())
                emitLine({{"event", "focus"}, {"field", now->objectName()}});
        });
    }

    QWidget *field(const QString &name) const
    {
        for (QWidget *w : std::initializer_list<QWidget *>{editor, line, password, painted}) {
            if (w && w->objectName() == name)
                return w;
        }
        return nullptr;
    }

    void command(const QJsonObject &c)
    {
        if (c.contains(QLatin1String("set"))) {
            const QString text = c.value(QLatin1String("text")).toString();
            QWidget *w = field(c.value(QLatin1String("set")).toString());
            if (w && w == editor)
                editor->setPlainText(text);
            else if (auto *edit = qobject_cast<QLineEdit *>(w))
                edit->setText(text);
            else if (w && w == painted)
                painted->text = text, painted->update();
        }
        if (c.contains(QLatin1String("select"))) {
            const QJsonArray range = c.value(QLatin1String("range")).toArray();
            const int start = range.at(0).toInt();
            const int end = range.at(1).toInt();
            QWidget *w = field(c.value(QLatin1String("select")).toString());
            if (w)
                w->setFocus(Qt::OtherFocusReason);
            if (w && w == editor) {
                QTextCursor cursor = editor->textCursor();
                cursor.setPosition(start);
                cursor.setPosition(end, QTextCursor::KeepAnchor);
                editor->setTextCursor(cursor);
            } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
                edit->setSelection(start, end - start);
            }
        }
        if (c.contains(QLatin1String("focus"))) {
            if (QWidget *w = field(c.value(QLatin1String("focus")).toString()))
                w->setFocus(Qt::OtherFocusReason);
        }
        if (c.value(QLatin1String("activate")).toBool()) {
            raise();
            activateWindow();
        }
        if (c.contains(QLatin1String("hang")))
            QThread::msleep(static_cast<unsigned long>(c.value(QLatin1String("hang")).toInt()));
        if (c.value(QLatin1String("quit")).toBool())
            QCoreApplication::quit();
    }

    QPlainTextEdit *editor;
    QLineEdit *line;
    QLineEdit *password;
    PaintedField *painted;

private:
    static void changed(const QString &field, const QString &text, int start, int end)
    {
        emitLine({{"event", "changed"}, {"field", field}, {"text", text}, {"selection", QJsonArray{start, end}}});
    }
};

} // namespace

int main(int argc, char **argv)
{
    bool accessible = true;
    int labels = 0;
    QString title = QStringLiteral("Test Editor");
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--no-accessibility")
            accessible = false;
        else if (arg == "--labels" && i + 1 < argc)
            labels = QByteArray(argv[++i]).toInt();
        else if (arg == "--title" && i + 1 < argc)
            title = QString::fromUtf8(argv[++i]);
    }
    if (accessible)
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    else
        qunsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("TestEditor"));

    Window window(title);
    if (labels > 0) {
        // The same window, its fields replaced by labels that take no focus.
        auto *grid = new QWidget;
        grid->setFocusPolicy(Qt::NoFocus);
        auto *layout = new QGridLayout(grid);
        for (int i = 0; i < labels; ++i)
            layout->addWidget(new QLabel(QStringLiteral("label %1").arg(i)), i / 40, i % 40);
        window.setCentralWidget(grid);
        window.editor = nullptr;
        window.line = window.password = nullptr;
        window.painted = nullptr;
        window.show();
        window.activateWindow();
    } else {
        window.show();
        window.activateWindow();
        window.editor->setFocus(Qt::OtherFocusReason);
    }

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &window, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // The test went away: so does the editor.
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, n);
        qsizetype newline;
        while ((newline = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(newline);
            pending.remove(0, newline + 1);
            const QJsonDocument doc = QJsonDocument::fromJson(line);
            if (doc.isObject())
                window.command(doc.object());
        }
    });
    // Ready once the window has been shown and the event loop runs.
    QTimer::singleShot(0, &window, [] { emitLine({{"event", "ready"}, {"pid", qint64(QCoreApplication::applicationPid())}}); });
    return app.exec();
}
