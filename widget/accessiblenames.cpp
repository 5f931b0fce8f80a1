// SPDX-License-Identifier: AGPL-3.0-or-later
#include "accessiblenames.h"

#include "pageaccessible.h"
#include "pdfgraphicsview.h"

#include <QAction>
#include <QCoreApplication>
#include <QToolBar>
#include <QWidget>

namespace {

struct Name
{
    const char *objectName;
    const char *chinese;
    const char *english;
};

// Actions shown as toolbar buttons, and widgets.
const Name kNames[] = {
    {"actPrevPage", "上一页", "Previous page"},
    {"actNextPage", "下一页", "Next page"},
    {"actZoomOut", "缩小", "Zoom out"},
    {"actZoomIn", "放大", "Zoom in"},
    {"actionRotateLeft", "向左旋转", "Rotate left"},
    {"actionRotateRight", "向右旋转", "Rotate right"},
    {"actionFullScreen", "全屏", "Full screen"},
    {"actSearch", "查找", "Search"},
    {"actPrevResult", "上一个结果", "Previous result"},
    {"actNextResult", "下一个结果", "Next result"},
    {"actionClose", "关闭", "Close"},
    {"actOutline", "目录", "Outline"},
    {"actThumbnails", "缩略图", "Thumbnails"},
    {"actPrint", "打印", "Print"},
    {"sbxPageNumber", "页码", "Page number"},
    {"ldtSearch", "查找", "Search"},
    {"lvwSearchResult", "搜索结果", "Search results"},
    {"tvwOutline", "目录", "Outline"},
    {"lvwThumbnails", "缩略图", "Thumbnails"},
    {"pdfGraphicsView", "页面", "Pages"},
};

} // namespace

void AccessibleNames::apply(QWidget *viewer, bool english)
{
    const QList<QToolBar *> toolBars = viewer->findChildren<QToolBar *>();
    for (const Name &name : kNames) {
        const QString objectName = QLatin1String(name.objectName);
        const QString text = english ? QString::fromLatin1(name.english)
                                     : QCoreApplication::translate("PdfView", name.chinese);
        if (auto *widget = viewer->findChild<QWidget *>(objectName))
            widget->setAccessibleName(text);
        auto *action = viewer->findChild<QAction *>(objectName);
        for (QToolBar *toolBar : toolBars) {
            if (QWidget *button = action ? toolBar->widgetForAction(action) : nullptr)
                button->setAccessibleName(text);
        }
    }
    if (auto *view = viewer->findChild<PdfGraphicsView *>()) {
        view->setProperty(PageAccessible::kPageLabelProperty,
                          english ? QStringLiteral("Page %1 of %2")
                                  : QCoreApplication::translate("PdfView", "第 %1 页，共 %2 页"));
    }
}
