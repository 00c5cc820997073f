/*
 * Builds a sample page of the shared widgets with their texts taken from one UI language's
 * catalogue. The page is a column of an optional banner, a header row, and a frameless scroll area
 * whose body holds the samples. The samples are output-language chips, an input field, a note
 * field in its error state, two rows of buttons, a theme choice, switches with a shortcut hint,
 * and a progress bar with a status line. Rows that may outgrow the width are put in flow layouts
 * so they wrap instead of widening the page. Every widget ends up parented under the returned
 * page, which the caller owns.
 */
#include "tests/screenshots/WidgetGallery.h"

#include "app/l10n/Localizations.h"
#include "app/l10n/UiLanguages.h"
#include "app/ui/BrandMark.h"
#include "app/ui/GuidanceTools.h"
#include "app/ui/KeyMap.h"
#include "app/ui/widgets/Button.h"
#include "app/ui/widgets/ComposingTextEdit.h"
#include "app/ui/widgets/FieldFrame.h"
#include "app/ui/widgets/FilterChip.h"
#include "app/ui/widgets/FlowLayout.h"
#include "app/ui/widgets/IconButton.h"
#include "app/ui/widgets/MenuButton.h"
#include "app/ui/widgets/PlainText.h"
#include "app/ui/widgets/SegmentedOption.h"
#include "app/ui/widgets/ShortcutLabel.h"
#include "app/ui/widgets/Spinner.h"
#include "app/ui/widgets/Switch.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace inkfold::screenshots {

namespace {

// The stretches on both sides centre the brand mark and name in the space left of the three icon
// buttons, which sit at the right end.
QWidget *header(const QString &uiLanguage)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->addStretch(1);
    layout->addWidget(new BrandMark(24));
    auto *name = new PlainLabel(appDisplayName(uiLanguage));
    name->setTextStyle(12, 600);
    name->setTone(TextTone::Muted);
    layout->addWidget(name);
    layout->addStretch(1);
    // Named as the writing screen names them.
    const auto strings = localizationsFor(uiLanguage);
    // Each pair is an icon and its tooltip text, added left to right in this order. Inside the
    // loop, `name` is the tooltip text and not the name label.
    const std::pair<Icon, QString> buttons[] = {{Icon::PushPinOutlined, strings->alwaysOnTop()},
                                                {Icon::SettingsOutlined, strings->settings()},
                                                {Icon::Power, strings->quit()}};
    for (const auto &[icon, name] : buttons) {
        auto *button = new IconButton(icon, 24, 18);
        setPlainToolTip(button, name);
        layout->addWidget(button);
    }
    return row;
}

// Adding the children to a flow layout on `box` makes `box` their parent, so they wrap onto new
// lines when the box is narrow. The default alignment is left and vertically centred.
QWidget *flow(std::initializer_list<QWidget *> children, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto *box = new QWidget;
    auto *layout = new FlowLayout(box, 8, 8, alignment);
    for (QWidget *child : children)
        layout->addWidget(child);
    return box;
}

} // namespace

QWidget *widgetGallery(const QString &uiLanguage, QWidget *banner)
{
    const auto strings = localizationsFor(uiLanguage);
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    // With no margins or spacing, the banner, header and scroll area sit flush against each other.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (banner)
        column->addWidget(banner);
    column->addWidget(header(uiLanguage));

    // The samples scroll when the window is lower than they are, as a screen's content does.
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // A resizable widget follows the viewport's size, so the body is only wider than the view when
    // its minimum width demands it.
    scroll->setWidgetResizable(true);
    auto *body = new QWidget;
    auto *content = new QVBoxLayout(body);
    content->setContentsMargins(20, 8, 20, 16);
    content->setSpacing(12);
    scroll->setWidget(body);
    // With auto-fill off on both the viewport and the body, the page's own background shows
    // through the scroll area.
    scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    // A stretch of 1 gives the scroll area all the height left below the banner and header.
    column->addWidget(scroll, 1);

    auto *outputLabel = new PlainLabel(strings->outputLanguage());
    outputLabel->setTextStyle(12);
    outputLabel->setTone(TextTone::Muted);
    content->addWidget(outputLabel);
    // The language names are written in their own scripts rather than taken from the catalogue.
    // Their shortcut hints use the set-language keys at positions 0, 1 and 2, and English is drawn
    // selected.
    auto *english = new FilterChip(QStringLiteral("English"));
    english->setShortcutText(keyText(hintKeys(KeyAction::SetLanguage, 0)));
    english->setChecked(true);
    auto *korean = new FilterChip(QStringLiteral("한국어"));
    korean->setShortcutText(keyText(hintKeys(KeyAction::SetLanguage, 1)));
    auto *chinese = new FilterChip(QStringLiteral("简体中文"));
    chinese->setShortcutText(keyText(hintKeys(KeyAction::SetLanguage, 2)));
    auto *add = new MenuButton;
    add->setIconFace(Icon::Add, 32, 20);
    setPlainToolTip(add, strings->addOutputLanguage());
    content->addWidget(flow({english, korean, chinese, add}));

    auto *input = new ComposingTextEdit;
    input->setObjectName(QStringLiteral("input"));
    // Only "ko" gets the Korean sentence; every other language gets the English one.
    input->setText(uiLanguage == QLatin1String("ko") ? QStringLiteral("회의 일정을 다음 주 화요일로 옮겨도 될까요?")
                                                     : QStringLiteral("Could we move the meeting to next Tuesday?"));
    auto *inputFrame = new FieldFrame(input);
    inputFrame->setLabel(strings->writingRequestOrMessage());
    inputFrame->setMinimumHeight(110);
    content->addWidget(inputFrame);

    auto *note = new ComposingTextEdit;
    note->setTextStyle(12, 1.4);
    note->setLineLimits(2, 4);
    auto *noteFrame = new FieldFrame(note);
    noteFrame->setContentPadding(10);
    // The visible label joins the note's name and its focus keys with a space, while the
    // accessible texts keep the two apart.
    noteFrame->setLabel(strings->evaluationNote() + QLatin1Char(' ') + keyText(hintKeys(KeyAction::FocusNote)));
    noteFrame->setAccessibleTexts(strings->evaluationNote(), keyText(hintKeys(KeyAction::FocusNote)));
    // The error text is set so the note field draws in its error state.
    noteFrame->setError(strings->checkEmailAddress());
    content->addWidget(noteFrame);

    // The buttons cover the outlined, filled, text and tonal variants. Stop is the only one
    // without shortcut text, and the filled Save button is disabled.
    auto *protect = new Button(Button::Variant::Outlined, strings->markAsTerm());
    protect->setLeadingIcon(Icon::Lock);
    protect->setShortcutText(keyText(kProtectKeys));
    auto *context = new Button(Button::Variant::Outlined, strings->addContext());
    context->setLeadingIcon(Icon::SpeechBubble);
    context->setShortcutText(keyText(kAddNoteKeys));
    auto *run = new Button(Button::Variant::Filled, strings->run());
    run->setShortcutText(keyText(hintKeys(KeyAction::Run)));
    auto *stop = new Button(Button::Variant::Text, strings->stop());
    auto *replace = new Button(Button::Variant::Tonal, strings->replace());
    replace->setShortcutText(keyText(hintKeys(KeyAction::Paste)));
    auto *copy = new Button(Button::Variant::Outlined, strings->copyOnly());
    copy->setShortcutText(keyText(hintKeys(KeyAction::Copy)));
    auto *disabled = new Button(Button::Variant::Filled, strings->save());
    disabled->setEnabled(false);
    // The first row puts a spinner after protect, context, run and stop. The second row ends with
    // the two rating icon buttons.
    content->addWidget(flow({protect, context, run, stop, new Spinner(14, 2)}));
    auto *up = new IconButton(Icon::ThumbUpOutlined, 32, 20);
    setPlainToolTip(up, strings->goodResult());
    auto *down = new IconButton(Icon::ThumbDownFilled, 32, 20);
    setPlainToolTip(down, strings->poorResult());
    content->addWidget(flow({replace, copy, disabled, up, down}));

    // The option keys are "system", "light" and "dark", shown with the catalogue's labels, with
    // light selected.
    auto *theme = new SegmentedOption;
    theme->setOptions({{QStringLiteral("system"), strings->themeSystem()},
                       {QStringLiteral("light"), strings->themeLight()},
                       {QStringLiteral("dark"), strings->themeDark()}});
    theme->setSelected(QStringLiteral("light"));
    auto *themeLabel = new PlainLabel(strings->theme());
    // The label's fixed width leaves the rest of the row to the segmented option, which has a
    // stretch of 1.
    themeLabel->setFixedWidth(148);
    auto *themeRow = new QHBoxLayout;
    themeRow->addWidget(themeLabel);
    themeRow->addWidget(theme, 1);
    content->addLayout(themeRow);

    // One switch is drawn on and one off, and both carry the same accessible name as the label
    // beside them.
    auto *updates = new Switch;
    updates->setChecked(true);
    auto *off = new Switch;
    for (Switch *toggle : {updates, off})
        toggle->setAccessibleName(strings->checkForUpdates());
    auto *switchText = new PlainLabel(strings->checkForUpdates());
    auto *hint = new ShortcutLabel(strings->dontLog(), keyText(hintKeys(KeyAction::TogglePrivate)));
    hint->setTextStyle(11, 400, 10);
    // Wraps in a narrow window rather than push the page wider than its view.
    content->addWidget(flow({switchText, updates, off, hint}));

    auto *progress = new LinearProgress;
    content->addWidget(progress);
    auto *status = new PlainLabel(strings->modelLoadingNotice());
    status->setTextStyle(12);
    status->setTone(TextTone::Muted);
    status->setWordWrap(true);
    content->addWidget(status);
    // The trailing stretch keeps the samples at the top when the view is taller than they are.
    content->addStretch(1);
    return page;
}

} // namespace inkfold::screenshots
