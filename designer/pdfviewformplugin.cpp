// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pdfviewformplugin.h"

#include "pdfviewform.h"

#include <QIcon>

PdfViewFormPlugin::PdfViewFormPlugin(QObject *parent) : QObject(parent) {}

QString PdfViewFormPlugin::name() const
{
    // Designer takes this as the widget's class name, so it must match the class in domXml() and
    // the widget createWidget() builds.
    return QStringLiteral("PdfViewForm");
}

QString PdfViewFormPlugin::group() const
{
    // The section of the widget box the viewer is listed under.
    return QStringLiteral("Display Widgets");
}

QString PdfViewFormPlugin::toolTip() const
{
    return QStringLiteral("PDF viewer");
}

QString PdfViewFormPlugin::whatsThis() const
{
    return QStringLiteral("Shows a PDF document as a scrolling, zoomable column of pages with a "
                          "toolbar and text search.");
}

QString PdfViewFormPlugin::includeFile() const
{
    // The header that forms using the viewer include in their generated code.
    return QStringLiteral("pdfviewform.h");
}

QIcon PdfViewFormPlugin::icon() const
{
    return QIcon(QStringLiteral(":/designer/pdfviewform.png"));
}

bool PdfViewFormPlugin::isContainer() const
{
    // Other widgets cannot be dropped inside the viewer.
    return false;
}

QWidget *PdfViewFormPlugin::createWidget(QWidget *parent)
{
    return new PdfViewForm(parent);
}

bool PdfViewFormPlugin::isInitialized() const
{
    return m_initialized;
}

void PdfViewFormPlugin::initialize(QDesignerFormEditorInterface *)
{
    // Nothing is set up beyond the flag; the form editor interface is unused.
    m_initialized = true;
}

// The XML Designer uses for a newly placed viewer.
QString PdfViewFormPlugin::domXml() const
{
    // The size a new viewer gets when dropped on a form.
    return QStringLiteral(R"(<ui language="c++">
 <widget class="PdfViewForm" name="pdfViewForm">
  <property name="geometry">
   <rect><x>0</x><y>0</y><width>400</width><height>500</height></rect>
  </property>
 </widget>
</ui>
)");
}
