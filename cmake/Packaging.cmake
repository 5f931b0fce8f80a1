# SPDX-License-Identifier: AGPL-3.0-or-later
# Debian packages of the library: `cpack -G DEB` in a build tree makes a runtime package (the
# shared library) and a -dev package (the link name, the header, the CMake package and the
# pkg-config file). The Qt 6 packages carry a 6 in their names, so both Qt's install side by side.

set(runtimePackage lib${PDFVIEW_LIBRARY}${PROJECT_VERSION_MAJOR})
# Debian separates a library name that ends in a digit from its soname version.
if(PDFVIEW_LIBRARY MATCHES "[0-9]$")
  set(runtimePackage lib${PDFVIEW_LIBRARY}-${PROJECT_VERSION_MAJOR})
endif()
if(QT_MAJOR_VERSION EQUAL 6)
  set(qtDevPackage qt6-base-dev)
else()
  set(qtDevPackage qtbase5-dev)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${runtimePackage} RENAME copyright COMPONENT runtime)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lib${PDFVIEW_LIBRARY})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Embeddable PDF viewer widget for Qt ${QT_MAJOR_VERSION}")
set(CPACK_PACKAGE_CONTACT "PdfViewForm developers <pdfviewform@localhost>" CACHE STRING
  "Maintainer field of the Debian packages")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime dev)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${runtimePackage})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# Qt, MuPDF's third-party libraries and the C++ runtime, as dpkg-shlibdeps reads them off the
# library; a shlibs file and the ldconfig trigger for packages built against this one.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME lib${PDFVIEW_LIBRARY}-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# The exact runtime build, and the Qt headers and CMake files the installed package finds.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${runtimePackage} (= ${PROJECT_VERSION}), ${qtDevPackage}")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "PdfViewForm, an embeddable PDF viewer widget for Qt ${QT_MAJOR_VERSION} applications")
set(CPACK_COMPONENT_DEV_DESCRIPTION
  "Development files of PdfViewForm for Qt ${QT_MAJOR_VERSION}: header, CMake package, pkg-config file")

include(CPack)
