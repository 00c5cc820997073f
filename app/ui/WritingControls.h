#pragma once
// The controls at the top of the writing workspace: the output-language chips with their
// add menu, the tone scale, the target picker and the task menu. Everything shown is read
// from the session by refresh() into widgets made once; chips are kept by language code,
// so focus and hover survive a refresh. Choices go through the session's operations.

#include "app/core/WritingModel.h"

#include <QAbstractSlider>
#include <QString>
#include <QWidget>

#include <map>

class QAction;

namespace inkfold {

class FilterChip;
class FlowLayout;
class MenuButton;
class PlainLabel;
class Select;
class Session;

// The tone levels of an output language, level 1 first: banmal first for "ko", then casual,
// polite and formal.
QStringList toneDescriptions(const QString &outputLanguage, const QString &uiLanguage);
// The target's keys: its place in the picker's list, from 1, after the target row's modifiers
// ("⌃1" on macOS, "Ctrl+Alt+1" elsewhere); empty for a target not in the list.
QString targetShortcut(Target target);
// The picker's targets in their list order: plain, slack, dm, email, prComment, speaking.
const std::vector<Target> &pickerTargets();

// The tone scale: "Casual" and "Formal" over a slider from 1 to n, over the level numbers.
// The column is named "Tone"; its slider, the part that takes the focus, is accessible as a
// slider named "Tone" whose value reads "v: description".
class ToneScale : public QWidget
{
    Q_OBJECT
public:
    explicit ToneScale(QWidget *parent = nullptr);

    // Shows level `level` (clamped to 1..n) of these descriptions.
    void setLevels(const QStringList &descriptions, int level, const QString &casual, const QString &formal,
                   const QString &toneName);
    int level() const { return _level; }
    int levelCount() const { return int(_descriptions.size()); }
    QAbstractSlider *slider() const;
    // "v: description".
    QString accessibleValue() const;

signals:
    // The user moved the slider to a level.
    void levelChosen(int level);

private:
    class Slider;
    class Levels;

    QStringList _descriptions;
    int _level = 1;
    QString _announcedValue;
    PlainLabel *_casual;
    PlainLabel *_formal;
    Slider *_slider;
    Levels *_levels;
    bool _refreshing = false;
};

class WritingControls : public QWidget
{
    Q_OBJECT
public:
    explicit WritingControls(Session &session, QWidget *parent = nullptr);

    // Reads the whole state; the task menu also follows the session's composition and
    // guidance edits by itself.
    void refresh();

    FilterChip *chip(const QString &code) const;
    MenuButton *addLanguageMenu() const { return _add; }
    ToneScale *toneScale() const { return _tone; }
    MenuButton *targetPicker() const { return _target; }
    MenuButton *taskMenu() const { return _task; }
    // The keys shown on the faces of the target picker and the task menu.
    QString targetFaceShortcut() const;
    QString taskFaceShortcut() const;

private:
    void refreshChips();
    void refreshTarget();
    void refreshTask();

    Session &_session;
    PlainLabel *_outputLabel;
    FlowLayout *_chipRow;
    std::map<QString, FilterChip *> _chips;
    MenuButton *_add;
    ToneScale *_tone;
    PlainLabel *_targetLabel;
    MenuButton *_target;
    MenuButton *_task;
    QAction *_rewrite;
    QAction *_compose;
    Select *_taskSelect;
};

} // namespace inkfold
