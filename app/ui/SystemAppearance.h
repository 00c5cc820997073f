#pragma once
// Whether the desktop is light or dark, for the theme mode "system". Qt 6.4 has no
// colour-scheme query, so the platform's own palette is read: its window colour's
// lightness decides. Tests set the brightness themselves.

#include "app/ui/Theme.h"

#include <QObject>
#include <QPalette>

namespace inkfold {

class SystemAppearance : public QObject
{
    Q_OBJECT
public:
    // Starts light and changes only through setBrightness.
    explicit SystemAppearance(Brightness initial = Brightness::Light, QObject *parent = nullptr);

    // The process's appearance, following the platform: read once now (call it before the
    // first theme is applied, while the application palette is still the platform's) and
    // again on every desktop theme change.
    static SystemAppearance &platform();

    Brightness brightness() const { return _brightness; }
    // Emits changed() when the value differs.
    void setBrightness(Brightness brightness);

    // Dark when the palette's window colour is darker than its text colour.
    static Brightness brightnessOf(const QPalette &palette);

signals:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followPlatform();
    void readPlatform();

    Brightness _brightness;
    bool _readQueued = false;
};

} // namespace inkfold
