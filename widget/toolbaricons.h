// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef TOOLBARICONS_H
#define TOOLBARICONS_H

#include <QHash>
#include <QIcon>
#include <QObject>

class QAction;
class QColor;
class QWidget;

// Draws the icons of a viewer's tool bars and line edits in the colours of the viewer's palette,
// so the one-colour glyphs read on a dark palette as well as on a light one. It follows every
// palette change of the viewer, the application's included.
class ToolbarIcons : public QObject
{
    Q_OBJECT
public:
    // Tints the viewer's icons at once; the object belongs to the viewer.
    explicit ToolbarIcons(QWidget *viewer);

    // Tints every action with an icon in the viewer's tool bars and line edits.
    void update();

    // The glyph of source (its alpha) filled with ink; disabled with disabledInk.
    static QIcon tinted(const QIcon &source, const QColor &ink, const QColor &disabledInk);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void tint(QAction *action, const QColor &ink, const QColor &disabledInk);

    // The icon each action had before it was first tinted, so that tinting again starts from
    // the original pixels, and the key of the tinted icon, which tells when someone else has
    // given the action a new one.
    struct Source
    {
        QIcon original;
        qint64 tintedKey = 0;
    };
    QHash<QAction *, Source> m_sources;
    QWidget *m_viewer;

    Q_DISABLE_COPY(ToolbarIcons)
};

#endif // TOOLBARICONS_H
