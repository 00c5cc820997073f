#pragma once
// Texts that come from data (model output, server errors, terms, version numbers) must
// show as they are. QLabel and tooltips read anything that looks like HTML as rich text,
// so such texts go only through these helpers.

#include <QLabel>
#include <QString>

class QAction;

namespace inkfold {

// The colour a label's text takes from the active theme.
enum class TextTone { Normal, Muted, Error, Primary, Inverse };

class PlainLabel : public QLabel
{
    Q_OBJECT
public:
    explicit PlainLabel(const QString &text = {}, QWidget *parent = nullptr);

    // Size in points (scaled by the text scale) and CSS weight.
    void setTextStyle(double points, int weight = 400);
    void setTone(TextTone tone);
    TextTone tone() const { return _tone; }
    // Lets the user select and copy the text.
    void setSelectable(bool selectable);

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void applyTone();

    TextTone _tone = TextTone::Normal;
    bool _applying = false;
};

// Markup that a tooltip shows as exactly `text` (spaces and line breaks kept); empty for
// an empty text.
QString plainToolTip(const QString &text);
// Also gives the widget `text` as its accessible description (left empty, the description
// would be the tooltip's markup), unless `text` is the widget's name already: a control
// named after its tooltip does not say its name twice. With `keys`, the tooltip reads
// `text`, two spaces and the keys ("Settings  Ctrl+,"), while accessibility keeps them
// apart: the keys are the description and never part of the name.
void setPlainToolTip(QWidget *widget, const QString &text, const QString &keys = {});
void setPlainToolTip(QAction *action, const QString &text);
// The text a tooltip made by plainToolTip shows.
QString toolTipText(const QString &toolTip);
// A control that shows no text of its own is named by its tooltip: the accessible name
// becomes the tooltip's text, without the keys that setPlainToolTip put after it.
void nameAfterToolTip(QWidget *control);
// The keys that setPlainToolTip put after a widget's tooltip text; empty for none.
QString toolTipKeys(const QWidget *widget);
// A label and its keys as a control shows them ("Run  Ctrl+R"): accessibility reads the
// label as the name and the keys as the description, after the tooltip's text when the
// control has one (set the tooltip first).
void setShortcutName(QWidget *control, const QString &label, const QString &keys);

// Buttons and menu actions read "&" as the mark of a mnemonic (Alt + the next letter):
// a text given to them goes through escapeMnemonics ("&" doubled) to show as it is.
QString escapeMnemonics(const QString &text);
// What a button shows of its text: "&&" as "&", a lone "&" left out.
QString withoutMnemonics(const QString &text);

} // namespace inkfold
