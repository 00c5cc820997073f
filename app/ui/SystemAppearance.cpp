#include "app/ui/SystemAppearance.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>

namespace inkfold {

SystemAppearance::SystemAppearance(Brightness initial, QObject *parent) : QObject(parent), _brightness(initial) {}

SystemAppearance &SystemAppearance::platform()
{
    static SystemAppearance *instance = [] {
        auto *appearance = new SystemAppearance(Brightness::Light, QCoreApplication::instance());
        appearance->followPlatform();
        return appearance;
    }();
    return *instance;
}

void SystemAppearance::setBrightness(Brightness brightness)
{
    if (brightness == _brightness)
        return;
    _brightness = brightness;
    emit changed();
}

Brightness SystemAppearance::brightnessOf(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness()
               ? Brightness::Dark
               : Brightness::Light;
}

void SystemAppearance::followPlatform()
{
    // The application palette is still the platform's at this point.
    _brightness = brightnessOf(QGuiApplication::palette());
    if (auto *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

bool SystemAppearance::eventFilter(QObject *watched, QEvent *event)
{
    // Every window and widget hears of a desktop theme change: read once per burst.
    if (event->type() == QEvent::ThemeChange && !_readQueued) {
        _readQueued = true;
        QTimer::singleShot(0, this, [this] {
            _readQueued = false;
            readPlatform();
        });
    }
    return QObject::eventFilter(watched, event);
}

void SystemAppearance::readPlatform()
{
    // Once our palette is set, the application palette is ours; an empty palette resolves
    // to the platform's. Ours goes back at once, so nothing is painted in between.
    const QPalette ours = QGuiApplication::palette();
    QGuiApplication::setPalette(QPalette());
    const Brightness desktop = brightnessOf(QGuiApplication::palette());
    QGuiApplication::setPalette(ours);
    setBrightness(desktop);
}

} // namespace inkfold
