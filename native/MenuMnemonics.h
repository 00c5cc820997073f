#pragma once
// Access keys for a menu bar opened by keyboard: Alt and a letter opens a menu, a letter
// picks an item in the open one. The labels of one menu (or of the bar) get distinct
// letters, case aside. A label in Latin script gets one of its own ASCII letters: the
// preferred one (the item's letter in the English menus) when it has it, else the first
// free letter that starts a word, else any free letter. A label without a free letter of
// its own (Korean, Chinese) gets the preferred letter, or the first free one, in brackets
// after it, before a closing ellipsis: "파일(&F)", "설정(&S)…", as menus there are written.
// Only letters serve: Alt with a digit belongs to the window's key map.

#include <QChar>
#include <QString>
#include <QStringList>

#include <vector>

namespace inkfold::host {

struct MnemonicLabel
{
    QString label;
    // An ASCII letter; ignored when it is anything else.
    QChar preferred;
};

// The labels as menu texts, each with exactly one mnemonic ("&" in a label is doubled).
QStringList withMnemonics(const std::vector<MnemonicLabel> &labels);

} // namespace inkfold::host
