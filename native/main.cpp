#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setObjectName(QStringLiteral("main-window"));
    window.setWindowTitle(QStringLiteral("잉크폴드 · Inkfold"));
    window.resize(720, 520);
    window.show();
    return app.exec();
}
