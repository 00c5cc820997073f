#pragma once
// The application's caret blinks as the desktop's settings say: read when the program
// starts and each time it becomes active again (the user changes the setting in another
// program, then comes back), and set as Qt's cursor flash time, which every text field
// follows. A desktop that says nothing keeps Qt's own blink.

#include "native/platform/MotionSetting.h"

#include <QObject>

namespace inkfold::host {

class CaretBlink final : public QObject
{
public:
    // `setting` must outlive this object.
    explicit CaretBlink(MotionSetting &setting, QObject *parent = nullptr);

    // Reads the desktop's setting now and applies it.
    void follow();

private:
    MotionSetting &_setting;
    int _ownFlashTime;
};

} // namespace inkfold::host
