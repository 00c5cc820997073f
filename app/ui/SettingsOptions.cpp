/*
 * Turns one settings choice into a segmented row: the constructor fills it through setChoices(),
 * which sets the selection and then the options, and each chosen value reaches onChanged when one
 * is given.
 */
#include "app/ui/SettingsOptions.h"

namespace inkfold {

SettingsOptions::SettingsOptions(const Options &options, const QString &selected, OnChanged onChanged,
                                 QWidget *parent)
    : SegmentedOption(parent)
{
    setChoices(options, selected);
    connect(this, &SegmentedOption::chosen, this, [onChanged = std::move(onChanged)](const QString &value) {
        if (onChanged)
            onChanged(value);
    });
}

void SettingsOptions::setChoices(const Options &options, const QString &selected)
{
    setSelected(selected);
    setOptions(options);
}

} // namespace inkfold
