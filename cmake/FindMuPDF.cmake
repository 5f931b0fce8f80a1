# SPDX-License-Identifier: AGPL-3.0-or-later
# Debian ships MuPDF as static archives whose third-party dependencies are not
# listed in its pkg-config file, so the link line is spelled out here.
find_path(MUPDF_INCLUDE_DIR mupdf/fitz.h)
find_library(MUPDF_LIBRARY NAMES libmupdf.a mupdf PATHS /usr/lib)
find_library(MUPDF_THIRD_LIBRARY NAMES libmupdf-third.a mupdf-third PATHS /usr/lib)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(MuPDF REQUIRED_VARS MUPDF_LIBRARY MUPDF_THIRD_LIBRARY MUPDF_INCLUDE_DIR)

if(MuPDF_FOUND AND NOT TARGET MuPDF::MuPDF)
  add_library(MuPDF::MuPDF INTERFACE IMPORTED)
  set_target_properties(MuPDF::MuPDF PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${MUPDF_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "${MUPDF_LIBRARY};${MUPDF_THIRD_LIBRARY};mujs;gumbo;openjp2;jbig2dec;jpeg;z;m;freetype;harfbuzz")
endif()
