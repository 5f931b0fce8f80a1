# SPDX-License-Identifier: AGPL-3.0-or-later
# Installs the build tree into a scratch prefix (or, given CPACK, makes its Debian packages and
# extracts them into a scratch root), builds and runs a consumer against its CMake package, and
# asks pkg-config for the flags and the translation directory of the installed .pc file.
#
# cmake -DBUILD_DIR=... -DCONSUMER_SOURCE=... -DWORK_DIR=... -DGENERATOR=... -DCXX_COMPILER=...
#       -DQT_MAJOR_VERSION=5|6 -DPACKAGE=PdfViewForm[6] -DLIBRARY=pdfviewform[6] -DLIBDIR=lib
#       -DTRANSLATION=share/pdfviewform[6]/translations/pdfviewform[6]_en.qm
#       -DPDF=... [-DPASSWORD=...] [-DCPACK=... -DRUNTIME_PACKAGE=...] -P installtest.cmake

foreach(variable BUILD_DIR CONSUMER_SOURCE WORK_DIR GENERATOR CXX_COMPILER QT_MAJOR_VERSION PACKAGE
    LIBRARY LIBDIR TRANSLATION PDF)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

set(consumer "${WORK_DIR}/consumer")

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
if(CPACK)
  # A runtime and a -dev package, unpacked as dpkg would place them.
  set(debs "${WORK_DIR}/debs")
  run("cpack" "${CPACK}" -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${debs}")
  file(GLOB runtimeDeb "${debs}/${RUNTIME_PACKAGE}_*.deb")
  file(GLOB devDeb "${debs}/lib${LIBRARY}-dev_*.deb")
  if(NOT runtimeDeb OR NOT devDeb)
    file(GLOB made "${debs}/*.deb")
    message(FATAL_ERROR "expected ${RUNTIME_PACKAGE} and lib${LIBRARY}-dev, made: ${made}")
  endif()
  # The runtime needs Qt's widgets and print support, the -dev package this very runtime and
  # Qt's headers (print support's among them).
  set(qtDev qtbase5-dev)
  if(QT_MAJOR_VERSION EQUAL 6)
    set(qtDev qt6-base-dev)
  endif()
  foreach(check "${runtimeDeb}|libqt${QT_MAJOR_VERSION}widgets${QT_MAJOR_VERSION}"
      "${runtimeDeb}|libqt${QT_MAJOR_VERSION}printsupport${QT_MAJOR_VERSION}"
      "${devDeb}|${RUNTIME_PACKAGE} (= " "${devDeb}|${qtDev}")
    string(REPLACE "|" ";" check "${check}")
    list(GET check 0 deb)
    list(GET check 1 needed)
    run("dpkg-deb -f" dpkg-deb -f "${deb}" Depends)
    string(FIND "${output}" "${needed}" at)
    if(at LESS 0)
      message(FATAL_ERROR "${deb} does not depend on ${needed}: ${output}")
    endif()
  endforeach()
  # Hosts that install only the runtime package get the translations too.
  run("dpkg-deb -c" dpkg-deb -c "${runtimeDeb}")
  string(FIND "${output}" "./usr/${TRANSLATION}" at)
  if(at LESS 0)
    message(FATAL_ERROR "${runtimeDeb} lacks ${TRANSLATION}: ${output}")
  endif()
  foreach(deb ${runtimeDeb} ${devDeb})
    run("dpkg-deb -x" dpkg-deb -x "${deb}" "${WORK_DIR}/root")
  endforeach()
  set(prefix "${WORK_DIR}/root/usr")
else()
  set(prefix "${WORK_DIR}/prefix")
  run("install" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")
endif()

foreach(file include/${LIBRARY}/pdfviewform.h include/${LIBRARY}/pdfviewform_export.h
    ${LIBDIR}/cmake/${PACKAGE}/${PACKAGE}Config.cmake ${LIBDIR}/pkgconfig/${LIBRARY}.pc
    ${TRANSLATION})
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# Nothing but the public header may be needed by a host.
file(GLOB headers RELATIVE "${prefix}/include/${LIBRARY}" "${prefix}/include/${LIBRARY}/*")
if(NOT headers STREQUAL "pdfviewform.h;pdfviewform_export.h")
  message(FATAL_ERROR "unexpected installed headers: ${headers}")
endif()

run("consumer configure" "${CMAKE_COMMAND}" -S "${CONSUMER_SOURCE}" -B "${consumer}"
  -G "${GENERATOR}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_PREFIX_PATH=${prefix}"
  "-DQT_MAJOR_VERSION=${QT_MAJOR_VERSION}")
run("consumer build" "${CMAKE_COMMAND}" --build "${consumer}")

set(runEnvironment QT_QPA_PLATFORM=offscreen
  "LD_LIBRARY_PATH=${prefix}/${LIBDIR}:$ENV{LD_LIBRARY_PATH}")
run("consumer run" "${CMAKE_COMMAND}" -E env ${runEnvironment}
  "${consumer}/pdfview-consumer" "${PDF}" ${PASSWORD})

run("pkg-config" "${CMAKE_COMMAND}" -E env "PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig"
  pkg-config --cflags --libs ${LIBRARY})
# The library, its header directory and, through Requires, Qt's widgets and print support.
foreach(flag "-l${LIBRARY}" "/include/${LIBRARY}" "-lQt${QT_MAJOR_VERSION}Widgets"
    "-lQt${QT_MAJOR_VERSION}PrintSupport")
  string(FIND "${output}" "${flag}" at)
  if(at LESS 0)
    message(FATAL_ERROR "pkg-config flags lack ${flag}: ${output}")
  endif()
endforeach()

# The .pc file points at the installed translations.
run("pkg-config" "${CMAKE_COMMAND}" -E env "PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig"
  pkg-config --variable=translationsdir ${LIBRARY})
string(STRIP "${output}" translationsDir)
get_filename_component(translationName "${TRANSLATION}" NAME)
if(NOT EXISTS "${translationsDir}/${translationName}")
  message(FATAL_ERROR "pkg-config's translationsdir ${translationsDir} lacks ${translationName}")
endif()
