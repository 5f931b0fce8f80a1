<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>PdfView</name>
    <message>
        <source>Form</source>
        <translation>PDF Viewer</translation>
    </message>
    <message>
        <source>页码:</source>
        <translation>Page</translation>
    </message>
    <message>
        <source>查找:</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>导航栏</source>
        <translation>Navigation</translation>
    </message>
    <message>
        <source>下一个结果</source>
        <translation>Next result</translation>
    </message>
    <message>
        <source>上一个结果</source>
        <translation>Previous result</translation>
    </message>
    <message>
        <source>查找</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>放大</source>
        <translation>Zoom in</translation>
    </message>
    <message>
        <source>缩小</source>
        <translation>Zoom out</translation>
    </message>
    <message>
        <source>下一页</source>
        <translation>Next page</translation>
    </message>
    <message>
        <source>上一页</source>
        <translation>Previous page</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>actRotateLeft</source>
        <translation>Rotate left</translation>
    </message>
    <message>
        <source>向左旋转</source>
        <translation>Rotate left</translation>
    </message>
    <message>
        <source>rotate_cw</source>
        <translation>Rotate right</translation>
    </message>
    <message>
        <source>向右旋转</source>
        <translation>Rotate right</translation>
    </message>
    <message>
        <source>全屏</source>
        <translation>Full screen</translation>
    </message>
    <message>
        <source>区分大小写</source>
        <translation>Match case</translation>
    </message>
    <message>
        <source>全字匹配</source>
        <translation>Whole words</translation>
    </message>
    <message>
        <source>未找到“%1”</source>
        <translation>No results for “%1”</translation>
    </message>
    <message>
        <source>文件不存在或无法读取</source>
        <translation>The file does not exist or cannot be read</translation>
    </message>
    <message>
        <source>需要密码或密码错误</source>
        <translation>A password is needed, or the password is wrong</translation>
    </message>
    <message>
        <source>不是 PDF 文件或文件已损坏</source>
        <translation>Not a PDF file, or the file is damaged</translation>
    </message>
    <message>
        <source>目录</source>
        <translation>Outline</translation>
    </message>
    <message>
        <source>Page %1</source>
        <translation>Page %1</translation>
    </message>
    <message>
        <source>搜索到结果</source>
        <translation>Found</translation>
    </message>
    <message>
        <source>适合宽度</source>
        <translation>Fit width</translation>
    </message>
    <message>
        <source>适合页面</source>
        <translation>Fit page</translation>
    </message>
    <message>
        <source>实际大小</source>
        <translation>Actual size</translation>
    </message>
    <message>
        <source> (%1 / %2)</source>
        <translation> (%1 of %2)</translation>
    </message>
    <message>
        <source>缩放</source>
        <translation>Zoom</translation>
    </message>
    <message>
        <source>第 %1 页，共 %2 页</source>
        <translation>Page %1 of %2</translation>
    </message>
    <message>
        <source>缩略图</source>
        <translation>Thumbnails</translation>
    </message>
    <message>
        <source>第 %1 页</source>
        <translation>Page %1</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>打印</source>
        <translation>Print</translation>
    </message>
    <message>
        <source>页码</source>
        <translation>Page number</translation>
    </message>
    <message>
        <source>搜索结果</source>
        <translation>Search results</translation>
    </message>
    <message>
        <source>页面</source>
        <translation>Pages</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>正在打印第 %1 页，共 %2 页</source>
        <translation>Printing page %1 of %2</translation>
    </message>
    <message>
        <source>This page is too complex to display</source>
        <translation>This page is too complex to display</translation>
    </message>
</context>
<context>
    <name>RenderWorker</name>
    <message>
        <source>page %1:%2</source>
        <translation>Page %1: %2</translation>
    </message>
</context>
</TS>
