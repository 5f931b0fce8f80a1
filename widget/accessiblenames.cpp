// SPDX-License-Identifier: AGPL-3.0-or-later
#include "accessiblenames.h"

#include "pageaccessible.h"
#include "pdfgraphicsview.h"

#include <QAction>
#include <QCoreApplication>
#include <QToolBar>
#include <QWidget>

namespace {

// One row of the name table: the object name a control is found by, the Chinese name marked for
// translation in the "PdfView" context, and the English name used as it stands.
struct Name
{
    // Searched for among both widgets and actions, so one row can name a widget, the toolbar
    // buttons of an action, or both.
    const char *objectName;
    // The source text handed to QCoreApplication::translate. It must stay a literal wrapped in
    // QT_TRANSLATE_NOOP so the translation tools extract it.
    const char *chinese;
    const char *english;
};

// Actions shown as toolbar buttons, and widgets.
const Name kNames[] = {
    {"actPrevPage", QT_TRANSLATE_NOOP("PdfView", "上一页"), "Previous page"},
    {"actNextPage", QT_TRANSLATE_NOOP("PdfView", "下一页"), "Next page"},
    {"actZoomOut", QT_TRANSLATE_NOOP("PdfView", "缩小"), "Zoom out"},
    {"actZoomIn", QT_TRANSLATE_NOOP("PdfView", "放大"), "Zoom in"},
    {"actFitWidth", QT_TRANSLATE_NOOP("PdfView", "适合宽度"), "Fit width"},
    {"actFitPage", QT_TRANSLATE_NOOP("PdfView", "适合页面"), "Fit page"},
    {"actActualSize", QT_TRANSLATE_NOOP("PdfView", "实际大小"), "Actual size"},
    {"cbxZoom", QT_TRANSLATE_NOOP("PdfView", "缩放"), "Zoom"},
    {"actionRotateLeft", QT_TRANSLATE_NOOP("PdfView", "向左旋转"), "Rotate left"},
    {"actionRotateRight", QT_TRANSLATE_NOOP("PdfView", "向右旋转"), "Rotate right"},
    {"actionFullScreen", QT_TRANSLATE_NOOP("PdfView", "全屏"), "Full screen"},
    {"actSearch", QT_TRANSLATE_NOOP("PdfView", "查找"), "Search"},
    {"actPrevResult", QT_TRANSLATE_NOOP("PdfView", "上一个结果"), "Previous result"},
    {"actNextResult", QT_TRANSLATE_NOOP("PdfView", "下一个结果"), "Next result"},
    {"actionClose", QT_TRANSLATE_NOOP("PdfView", "关闭"), "Close"},
    {"actOutline", QT_TRANSLATE_NOOP("PdfView", "目录"), "Outline"},
    {"actThumbnails", QT_TRANSLATE_NOOP("PdfView", "缩略图"), "Thumbnails"},
    {"actPrint", QT_TRANSLATE_NOOP("PdfView", "打印"), "Print"},
    {"sbxPageNumber", QT_TRANSLATE_NOOP("PdfView", "页码"), "Page number"},
    {"ldtSearch", QT_TRANSLATE_NOOP("PdfView", "查找"), "Search"},
    {"lvwSearchResult", QT_TRANSLATE_NOOP("PdfView", "搜索结果"), "Search results"},
    {"tvwOutline", QT_TRANSLATE_NOOP("PdfView", "目录"), "Outline"},
    {"lvwThumbnails", QT_TRANSLATE_NOOP("PdfView", "缩略图"), "Thumbnails"},
    {"pdfGraphicsView", QT_TRANSLATE_NOOP("PdfView", "页面"), "Pages"},
};

} // namespace

// Walks the table once. For each row it names the widget with that object name, if there is one,
// and every toolbar button that shows the action with that name. A row that matches nothing is
// skipped silently, so the table may hold names a given viewer lacks. Calling it again overwrites
// the names, which is how a later switch to English takes effect.
void AccessibleNames::apply(QWidget *viewer, bool english)
{
    // Collected once before the loop, because every row searches all of the toolbars.
    const QList<QToolBar *> toolBars = viewer->findChildren<QToolBar *>();
    for (const Name &name : kNames) {
        const QString objectName = QLatin1String(name.objectName);
        // Only the Chinese text goes through translate, so a loaded translation can replace it;
        // the English text is used untranslated.
        const QString text = english ? QString::fromLatin1(name.english)
                                     : QCoreApplication::translate("PdfView", name.chinese);
        if (auto *widget = viewer->findChild<QWidget *>(objectName))
            widget->setAccessibleName(text);
        // An action is not a widget and has no accessible name of its own. What assistive
        // technology reads is the button a toolbar made for it.
        auto *action = viewer->findChild<QAction *>(objectName);
        for (QToolBar *toolBar : toolBars) {
            // widgetForAction returns null for a toolbar that does not hold the action, so only
            // toolbars carrying it are touched.
            if (QWidget *button = action ? toolBar->widgetForAction(action) : nullptr)
                button->setAccessibleName(text);
        }
    }
    // The page label is stored as a property on the view under PageAccessible's key rather than
    // set on any widget, leaving its two placeholders to whoever reads that property.
    if (auto *view = viewer->findChild<PdfGraphicsView *>()) {
        view->setProperty(PageAccessible::kPageLabelProperty,
                          english ? QStringLiteral("Page %1 of %2")
                                  : QCoreApplication::translate("PdfView", "第 %1 页，共 %2 页"));
    }
}
