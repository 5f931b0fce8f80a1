# SPDX-License-Identifier: AGPL-3.0-or-later
# The viewer's translations: widget/translations/pdfviewform_<language>.ts compiled by lrelease
# into <library>_<language>.qm (pdfviewform_en.qm, pdfviewform6_en.qm), which hosts load with
# QTranslator before they create a viewer. They are built into PDFVIEW_TRANSLATIONS_BUILD_DIR and
# installed, with the runtime package, into PDFVIEW_TRANSLATIONS_DIR (relative to the prefix).
#
# After changing a user text, refresh the .ts files from the sources and translate what is new:
#   lupdate widget view engine api -extensions cpp,h,ui -locations none -no-obsolete \
#     -ts widget/translations/pdfviewform_en.ts

find_package(Qt${QT_MAJOR_VERSION} REQUIRED COMPONENTS LinguistTools)

set(PDFVIEW_TRANSLATION_LANGUAGES en)
set(PDFVIEW_TRANSLATIONS_DIR ${CMAKE_INSTALL_DATADIR}/${PDFVIEW_LIBRARY}/translations)
set(PDFVIEW_TRANSLATIONS_BUILD_DIR ${PROJECT_BINARY_DIR}/translations)

set(qmFiles)
foreach(language ${PDFVIEW_TRANSLATION_LANGUAGES})
  set(tsFile ${PROJECT_SOURCE_DIR}/widget/translations/pdfviewform_${language}.ts)
  set(qmFile ${PDFVIEW_TRANSLATIONS_BUILD_DIR}/${PDFVIEW_LIBRARY}_${language}.qm)
  add_custom_command(OUTPUT ${qmFile}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PDFVIEW_TRANSLATIONS_BUILD_DIR}
    COMMAND Qt${QT_MAJOR_VERSION}::lrelease -silent ${tsFile} -qm ${qmFile}
    DEPENDS ${tsFile}
    COMMENT "Compiling ${PDFVIEW_LIBRARY}_${language}.qm"
    VERBATIM)
  list(APPEND qmFiles ${qmFile})
endforeach()
add_custom_target(pdfview_translations ALL DEPENDS ${qmFiles})
install(FILES ${qmFiles} DESTINATION ${PDFVIEW_TRANSLATIONS_DIR} COMPONENT runtime)
