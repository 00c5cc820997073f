/*
 * Swaps the theme at once, or, when a fade is due, grabs the root, swaps the theme, and lays the
 * grab over the root in a label named "theme-fade" whose opacity effect is animated to 0 before
 * the label deletes itself.
 */
#include "app/ui/ThemeFade.h"

#include "app/ui/widgets/Motion.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QWidget>

namespace inkfold {

void applyThemeWithFade(QWidget *root, const Theme &theme, std::chrono::milliseconds duration)
{
    const bool fade = root && root->isVisible() && duration.count() > 0 && !motion::still();
    if (!fade) {
        applyTheme(theme);
        return;
    }
    // A fade still running is part of the picture; it goes.
    delete root->findChild<QLabel *>(QStringLiteral("theme-fade"), Qt::FindDirectChildrenOnly);
    // Grabbed before applyTheme, while the root still paints in the old colours.
    const QPixmap before = root->grab();
    applyTheme(theme);

    auto *cover = new QLabel(root);
    cover->setObjectName(QStringLiteral("theme-fade"));
    cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    cover->setFocusPolicy(Qt::NoFocus);
    cover->setPixmap(before);
    cover->setGeometry(root->rect());
    auto *effect = new QGraphicsOpacityEffect(cover);
    effect->setOpacity(1.0);
    cover->setGraphicsEffect(effect);
    cover->show();
    cover->raise();
    // Parented to the cover, so deleting the cover also ends the animation.
    auto *animation = new QPropertyAnimation(effect, "opacity", cover);
    animation->setDuration(int(duration.count()));
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    QObject::connect(animation, &QPropertyAnimation::finished, cover, &QObject::deleteLater);
    animation->start();
}

} // namespace inkfold
