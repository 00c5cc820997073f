#pragma once
// One choice of the settings dialog as a wrapping row of option buttons (the foundation's
// segmented option: 6 apart, at least 76 by 32, corner radius 8, the selected one filled
// and marked checked for accessibility). Pressing a button calls onChanged with its value,
// also when it is selected already; the owner then calls setChoices() with the new selection.

#include "app/ui/widgets/SegmentedOption.h"

#include <QString>

#include <functional>

namespace inkfold {

class SettingsOptions : public SegmentedOption
{
    Q_OBJECT
public:
    using OnChanged = std::function<void(const QString &value)>;

    SettingsOptions(const Options &options, const QString &selected, OnChanged onChanged, QWidget *parent = nullptr);

    // New labels (kept buttons stay the same widgets) and selection.
    void setChoices(const Options &options, const QString &selected);
};

} // namespace inkfold
