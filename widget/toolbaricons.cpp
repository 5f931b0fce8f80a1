// SPDX-License-Identifier: AGPL-3.0-or-later
#include "toolbaricons.h"

#include <QAction>
#include <QColor>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QToolBar>
#include <QWidget>

namespace {

// Used for an icon that lists no sizes of its own (a scalable one): the largest drawn glyph.
const QSize kFallbackSize(48, 48);

QPixmap filled(const QIcon &source, const QSize &size, const QColor &ink)
{
    QPixmap pixmap = source.pixmap(size);
    if (pixmap.isNull())
        return pixmap;
    QPainter painter(&pixmap);
    // Keeps each pixel's coverage and replaces its colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), ink);
    return pixmap;
}

} // namespace

ToolbarIcons::ToolbarIcons(QWidget *viewer) : QObject(viewer), m_viewer(viewer)
{
    viewer->installEventFilter(this);
    update();
}

QIcon ToolbarIcons::tinted(const QIcon &source, const QColor &ink, const QColor &disabledInk)
{
    const QList<QSize> listed = source.availableSizes();
    const QList<QSize> sizes = listed.isEmpty() ? QList<QSize>{kFallbackSize} : listed;
    QIcon icon;
    for (const QSize &size : sizes) {
        icon.addPixmap(filled(source, size, ink), QIcon::Normal);
        icon.addPixmap(filled(source, size, disabledInk), QIcon::Disabled);
    }
    return icon;
}

void ToolbarIcons::update()
{
    // The viewer's palette, not its children's: it reaches this filter before theirs are
    // updated, and they inherit it.
    const QPalette &palette = m_viewer->palette();
    const QList<QToolBar *> toolBars = m_viewer->findChildren<QToolBar *>();
    for (QToolBar *toolBar : toolBars) {
        const QList<QAction *> actions = toolBar->actions();
        for (QAction *action : actions)
            tint(action, palette.color(QPalette::Active, QPalette::ButtonText),
                 palette.color(QPalette::Disabled, QPalette::ButtonText));
    }
    // Actions inside a line edit are drawn on its text ground.
    const QList<QLineEdit *> edits = m_viewer->findChildren<QLineEdit *>();
    for (QLineEdit *edit : edits) {
        const QList<QAction *> actions = edit->actions();
        for (QAction *action : actions)
            tint(action, palette.color(QPalette::Active, QPalette::Text),
                 palette.color(QPalette::Disabled, QPalette::Text));
    }
}

void ToolbarIcons::tint(QAction *action, const QColor &ink, const QColor &disabledInk)
{
    auto found = m_sources.find(action);
    if (found == m_sources.end()) {
        if (action->icon().isNull())
            return;
        found = m_sources.insert(action, Source{action->icon(), 0});
        connect(action, &QObject::destroyed, this, [this, action] { m_sources.remove(action); });
    } else if (action->icon().cacheKey() != found->tintedKey) {
        // Given a new icon since: that one is the original now.
        found->original = action->icon();
    }
    if (found->original.isNull())
        return;
    action->setIcon(tinted(found->original, ink, disabledInk));
    found->tintedKey = action->icon().cacheKey();
}

bool ToolbarIcons::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_viewer && event->type() == QEvent::PaletteChange)
        update();
    return QObject::eventFilter(watched, event);
}
