#pragma once
// The icons of the screens, named by their look and drawn in code on a 24-unit grid with
// a 2-unit stroke (outlined) or as filled shapes. Any size; one colour.

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace inkfold {

enum class Icon {
    Add,
    AlternateEmail,
    ArrowBack,
    Article,
    ChatBubbleOutline,
    Check,
    ChevronRight,
    Close,
    Code,
    Computer,
    Delete,
    Description,
    Edit,
    ExpandLess,
    ExpandMore,
    InfoOutline,
    Language,
    Lock,
    MailOutline,
    MoreVert,
    Notes,
    OpenInNew,
    Power,
    PushPinFilled,
    PushPinOutlined,
    Redo,
    Search,
    SettingsOutlined,
    Shield,
    SpeechBubble,
    Tag,
    ThumbDownFilled,
    ThumbDownOutlined,
    ThumbUpFilled,
    ThumbUpOutlined,
    Undo,
    VoiceOverOutline,
};

// Draws the icon scaled into `rect` (a square works best).
void paintIcon(QPainter &painter, const QRectF &rect, Icon icon, const QColor &color);

// A QIcon for menus and actions; the disabled mode is drawn at 38 % opacity.
QIcon makeIcon(Icon icon, const QColor &color, int size = 24);
// The same, drawn in the active theme's on-surface colour each time it is painted, so a
// theme switch recolours it where it is.
QIcon themedIcon(Icon icon);

} // namespace inkfold
